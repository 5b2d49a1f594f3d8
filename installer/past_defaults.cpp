#include "installer/past_defaults.h"

#include "default_ini_crlf.h"

namespace mx::installer {

// The rows this table is to hold, oldest first (three pairs share a text:
// 015-586e106/016-586e106, 016-387bba3/021-387bba3, 017-720a3d4/019-720a3d4):
// 001-db166e0 002-dbcadf4 003-a33ed24 004-ace4e9f 005-4d57e22 006-1bcb733
// 008-28f2fc6 009-95ef1fd 010-b87ad77 011-0bb35a8 012-42037d9 013-18120fc
// 014-2c84642 015-586e106 015-6c5ef34 016-387bba3 016-586e106 017-234202f
// 017-720a3d4 018-9136379 019-720a3d4 020-1513ec7 021-387bba3 022-eb0461b
// 023-ff1d448 024-fc4fdc1 025-a23bd58 025-d3781fc 026-6f4609f 027-ad17207
// 028-8d0ef49 029-85d07a9 030-bb083e8 031-fb73083 032-ef7ad34 033-da345bc
// 034-89501c8 035-ed2eea5 036-486c805 037-fafa4f4 038-9be666f 039-8b10006
// 040-a8a5607 041-496a1d9 042-2d53af9 043-7fb9a6c 044-62c59e5 045-7017065
// 046-86dc7fd 047-3c29b6c 048-bd89059 049-9308623 050-ee3e08f 051-3df5142
// 052-2fa227c (each name with ".ini"). Their texts are not in this tree, and
// a made-up text would pick a wrong base, so no row is shipped until they are.
std::span<const DefaultsVersion> past_defaults() { return {}; }

// The default bindings file of this release, with CRLF line ends: generated
// at build time from the runtime's one LF source.
std::string_view current_default_ini() { return DEFAULT_INI; }

}  // namespace mx::installer
