/*
 * Defines the shared prompt record, constant-initialised before any dynamic initialiser runs.
 */
#include "controls/exchange/prompt_hints.h"

namespace mx::controls {

constinit PromptHints PROMPT_HINTS;

}  // namespace mx::controls
