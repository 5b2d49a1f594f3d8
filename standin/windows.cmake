# Windows stand-ins: the game's own FidelityFX loader and the stand-in game
# with its header variants, all under ${MX_STANDIN_DIR}.
if(NOT MX_WINDOWS)
  return()
endif()
set(dir ${CMAKE_CURRENT_SOURCE_DIR})

# One source for the supported build's header values: the stand-ins' own header.
file(READ ${dir}/supported_build.h build_h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/supported_build.h)
foreach(v GAME_TIME_DATE_STAMP GAME_SIZE_OF_IMAGE GAME_ROOM_END GAME_IMPORT_DIR_RVA GAME_PREFERRED_BASE)
  if(NOT build_h MATCHES "${v} = (0x[0-9A-Fa-f]+);")
    message(FATAL_ERROR "standin/supported_build.h: no ${v}")
  endif()
  set(${v} ${CMAKE_MATCH_1})
endforeach()

# What the key caps' stand-in game carries from its load (standin/keycap_code.h):
# the UI file lookup's caller (sub rsp, 28h; call; add rsp, 28h; ret), the
# lookup answering the name it was given (mov rax, rdx; ret), the sites of
# the other rows with their stock functions, and padded functions for jump
# stubs with their exception table.
file(READ ${dir}/keycap_code.h keycap_h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/keycap_code.h)
foreach(v GAME_UI_FILE_LOOKUP_SITE GAME_UI_FILE_LOOKUP GAME_ICON_SOURCE_SLOT GAME_ICON_SOURCE GAME_LOAD_PADDED_CODE GAME_LOAD_PADDED_FUNCTIONS
          GAME_LOAD_PADDED_STRIDE GAME_LOAD_EXCEPTION_TABLE)
  if(NOT keycap_h MATCHES "${v} = (0x[0-9A-Fa-f]+|[0-9]+);")
    message(FATAL_ERROR "standin/keycap_code.h: no ${v}")
  endif()
  set(${v} ${CMAKE_MATCH_1})
endforeach()
math(EXPR lookup_caller "${GAME_UI_FILE_LOOKUP_SITE} - 4" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR lookup_leave "${GAME_UI_FILE_LOOKUP_SITE} + 5" OUTPUT_FORMAT HEXADECIMAL)
# The icon-source slot holds the stock function's address as the game's file
# does: an absolute value at the preferred base, which the linked image keeps
# (the scenario checks the game loaded there).
# The little-endian bytes of `value` (an expression) in `count` bytes, as hex.
function(standin_le_hex out value count)
  math(EXPR v "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" v "${v}")
  math(EXPR digits "2 * ${count}")
  string(LENGTH "${v}" n)
  while(n LESS digits)
    string(PREPEND v "0")
    math(EXPR n "${n} + 1")
  endwhile()
  set(bytes "")
  math(EXPR last "${digits} - 2")
  foreach(i RANGE ${last} 0 -2)
    string(SUBSTRING "${v}" ${i} 2 byte)
    string(APPEND bytes "${byte}")
  endforeach()
  set(${out} ${bytes} PARENT_SCOPE)
endfunction()
standin_le_hex(icon_source_slot_bytes "${GAME_PREFERRED_BASE} + ${GAME_ICON_SOURCE}" 8)
# Rows 2-9's sites, as KEYCAP_BRANCHES lists them after the lookup's: a call
# or a tail jump (E9) to its stock function, which a scenario puts there
# before anything enters the site (some stock RVAs hold the game data's
# code bytes already).
string(REGEX MATCH "KEYCAP_BRANCHES\\[\\] = {[^;]*};" branches_text "${keycap_h}")
string(REGEX MATCHALL "{0x[0-9A-Fa-f]+, 0x[0-9A-Fa-f]+(, 0xE9)?}" branches "${branches_text}")
list(LENGTH branches n)
if(NOT n EQUAL 12)
  message(FATAL_ERROR "standin/keycap_code.h: KEYCAP_BRANCHES has ${n} rows, not 12")
endif()
list(REMOVE_AT branches 0)  # the lookup's site is laid with its caller below
set(keycap_site_code)
foreach(b ${branches})
  string(REGEX MATCH "{(0x[0-9A-Fa-f]+), (0x[0-9A-Fa-f]+)(, 0xE9)?}" _ "${b}")
  set(site ${CMAKE_MATCH_1})
  set(stock ${CMAKE_MATCH_2})
  if(CMAKE_MATCH_3)
    standin_le_hex(rel_bytes "(${stock} - (${site} + 5)) & 0xFFFFFFFF" 4)
    list(APPEND keycap_site_code --lay ${site}:E9${rel_bytes})
  else()
    list(APPEND keycap_site_code --call ${site}:${stock})
  endif()
endforeach()
set(keycap_load_code ${keycap_site_code}
  --lay ${GAME_ICON_SOURCE}:C3 --lay ${GAME_ICON_SOURCE_SLOT}:${icon_source_slot_bytes}
  --lay ${lookup_caller}:4883EC28 --call ${GAME_UI_FILE_LOOKUP_SITE}:${GAME_UI_FILE_LOOKUP}
  --lay ${lookup_leave}:4883C428C3 --lay ${GAME_UI_FILE_LOOKUP}:4889D0C3
  --padded-code ${GAME_LOAD_PADDED_CODE}:${GAME_LOAD_PADDED_FUNCTIONS}:${GAME_LOAD_PADDED_STRIDE}
  --exception-table ${GAME_LOAD_EXCEPTION_TABLE})

file(GLOB loader_src CONFIGURE_DEPENDS ${dir}/loader/*.cpp)
add_library(standin_original_loader SHARED ${loader_src})
target_include_directories(standin_original_loader PRIVATE ${MX_ROOT})
set_target_properties(standin_original_loader PROPERTIES PREFIX "" OUTPUT_NAME amd_fidelityfx_loader_xbox_original
  RUNTIME_OUTPUT_DIRECTORY ${MX_STANDIN_DIR} ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
target_link_options(standin_original_loader PRIVATE -static -s)

# The game as linked, before its headers are made the supported build's.
mx_import_library(standin_import_loader ${dir}/game/amd_fidelityfx_loader_xbox.def)
file(GLOB game_src CONFIGURE_DEPENDS ${dir}/game/*.cpp)
add_executable(standin_game_linked ${game_src})
target_include_directories(standin_game_linked PRIVATE ${MX_ROOT} ${MX_GEN})
# The game's action table as the controls scenarios place it.
add_dependencies(standin_game_linked mx_action_table)
target_link_libraries(standin_game_linked PRIVATE standin_import_loader)
# Linked above every game RVA: its code and data begin where the game room
# ends, and pe-patch lays the room from the first page up to there.
math(EXPR own_code_address "${GAME_PREFERRED_BASE} + ${GAME_ROOM_END}" OUTPUT_FORMAT HEXADECIMAL)
target_link_options(standin_game_linked PRIVATE -static -s -Wl,--image-base,${GAME_PREFERRED_BASE}
  -Wl,--section-start=.text=${own_code_address})
set_target_properties(standin_game_linked PROPERTIES OUTPUT_NAME standin-game-linked)

# What the game's file holds at the supported build's RVAs (stock code, the
# action hash table), laid out from the tree's tables of that build; beside it
# the copy of those tables it was made from.
set(game_data ${MX_GEN}/standin/standin_game_data.txt)
add_custom_command(OUTPUT ${game_data}
  COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/gen_standin_game_data.py --root ${MX_ROOT} --out ${game_data}
          --tables ${MX_GEN}/standin/supported_build_tables --depfile ${game_data}.d
  DEPENDS ${MX_ROOT}/tools/gen_standin_game_data.py
  DEPFILE ${game_data}.d
  VERBATIM)

set(games)
function(standin_game_variant name)
  set(out ${MX_STANDIN_DIR}/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MX_STANDIN_DIR}
    COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/pe-patch $<TARGET_FILE:standin_game_linked> ${out}
            --room-end ${GAME_ROOM_END} --import-copy ${GAME_IMPORT_DIR_RVA} --place-file ${game_data} ${ARGN}
    DEPENDS standin_game_linked ${MX_ROOT}/tools/pe-patch ${MX_ROOT}/tools/mxpe.py ${game_data} ${dir}/keycap_code.h VERBATIM)
  set(games ${games} ${out} PARENT_SCOPE)
endfunction()
math(EXPR other_stamp "${GAME_TIME_DATE_STAMP} + 1" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR other_size "${GAME_SIZE_OF_IMAGE} + 0x1000" OUTPUT_FORMAT HEXADECIMAL)
standin_game_variant(standin-game.exe --timestamp ${GAME_TIME_DATE_STAMP} --room-to ${GAME_SIZE_OF_IMAGE})
standin_game_variant(standin-game-otherstamp.exe --timestamp ${other_stamp} --room-to ${GAME_SIZE_OF_IMAGE})
standin_game_variant(standin-game-othersize.exe --timestamp ${GAME_TIME_DATE_STAMP} --room-to ${other_size})
# The supported build that also carries the key caps' code from its load.
standin_game_variant(standin-game-keycaps.exe --timestamp ${GAME_TIME_DATE_STAMP} --room-to ${GAME_SIZE_OF_IMAGE}
  ${keycap_load_code})
standin_game_variant(standin-game-mlnox.exe --timestamp ${GAME_TIME_DATE_STAMP} --marker-section .mlnox
  --room-to ${GAME_SIZE_OF_IMAGE})
add_custom_target(standin_games ALL DEPENDS ${games})

# Each variant loads under Wine and is what its name says.
mx_wine_game_test(standin.game_is_the_supported_build SCENARIO image)
mx_wine_game_test(standin.otherstamp_game_differs_in_its_stamp GAME standin-game-otherstamp.exe
  SCENARIO image ARGS --stamp ${other_stamp})
mx_wine_game_test(standin.othersize_game_differs_in_its_size GAME standin-game-othersize.exe
  SCENARIO image ARGS --size ${other_size})
mx_wine_game_test(standin.mlnox_game_carries_the_marker GAME standin-game-mlnox.exe
  SCENARIO image ARGS --mlnox)
