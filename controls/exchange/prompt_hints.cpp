#include "controls/exchange/prompt_hints.h"

namespace mx {

constinit PromptHints PROMPT_HINTS;

}  // namespace mx
