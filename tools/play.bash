# Sourced by the scripts that play a program on a virtual display of their
# own (the stand-in game's scenarios, the installer's window checks): the
# display, the program's window, and the waits.
#
# Every wait is for something the program showed (a field of its trace's
# last line, a line of its run log, a window, a file), never for a length
# of time: a busy machine only makes it take longer. Each has a generous
# limit (MX_WAIT_SECONDS, default 60) and, when it runs out, says what it
# waited for and what it saw last. A press is held until the program has
# read it and let go until it has seen it let go.
#
# The sourcing script sets:
#   play_name    its name, the start of its messages
#   play_trace   the trace file whose last line holds name=value fields (optional)
#   play_log     the run log (optional)
#   play_pid     the program's process, once started: a wait ends early when it is gone
# and may define play_report, run after a failure's message (the program's output).

play_name=${play_name:-play} play_trace=${play_trace:-} play_log=${play_log:-} play_pid=${play_pid:-}
play_held=
play_limit=${MX_WAIT_SECONDS:-60}

fail() { # message
  echo "$play_name: $1" >&2
  [ -z "$play_trace" ] || echo "last trace line: $(tail -n 1 "$play_trace" 2>/dev/null)" >&2
  [ -z "$play_log" ] || echo "last run log line: $(tail -n 1 "$play_log" 2>/dev/null)" >&2
  if declare -F play_report >/dev/null; then play_report >&2 || true; fi
  exit 1
}

# wait_until WHAT LIMIT COMMAND...: until COMMAND succeeds; after LIMIT
# seconds, or once the program has gone, fails naming WHAT.
wait_until() {
  local what=$1 limit=$2 start=${EPOCHREALTIME/./}
  shift 2
  until "$@"; do
    if [ -n "$play_pid" ] && ! kill -0 "$play_pid" 2>/dev/null; then
      "$@" && return 0
      fail "waited for $what; the program has ended"
    fi
    if (( ${EPOCHREALTIME/./} - start > limit * 1000000 )); then
      fail "waited $limit s for $what"
    fi
    sleep 0.05
  done
}

# The last trace line's value of a field.
field() { tail -n 1 "$play_trace" 2>/dev/null | tr ' ' '\n' | sed -n "s/^$1=//p"; }
# Whether the awk condition holds over the last trace line's fields (v[name];
# play_split="field:array ..." also splits those fields at their commas into
# the arrays named).
holds() {
  [ -f "$play_trace" ] || return 1
  local pair splits=
  for pair in ${play_split:-}; do splits+="split(v[\"${pair%%:*}\"], ${pair#*:}, \",\"); "; done
  tail -n 1 "$play_trace" | tr ' ' '\n' | tr '=' ' ' | awk '{ v[$1] = $2 } END { '"$splits"' exit !('"$1"') }'
}
wait_for() { # what condition [limit]
  wait_until "$1 (the trace: $2)" "${3:-$play_limit}" holds "$2"
}

log_count() { grep -ac -- "$1" "$play_log" 2>/dev/null || true; }
log_has() { (( $(log_count "$1") >= $2 )); }
wait_log() { # what pattern [count] [limit]
  wait_until "$1 (the run log's line \"$2\", ${3:-1} of them; it has $(log_count "$2"))" "${4:-$play_limit}" \
    log_has "$2" "${3:-1}"
}

# The game's frames: until the trace's `alive` (frames / 30) has climbed by N.
wait_frames() { # what [n]
  local before
  before=$(field alive)
  wait_for "$1: the game runs on" "v[\"alive\"] >= $before + ${2:-1}"
}

# A virtual display of our own: DISPLAY is set to it, play_xvfb holds its
# process. Xvfb picks a free number and writes it to fd 3 (a fixed number
# may be another build's). With -noreset it keeps running as it is when its
# last client leaves: by default it resets then and drops every connection
# still being set up, so a program that connects while a wait's short
# xdotool call ends would find no display.
start_display() { # work-folder
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$1/display" >/dev/null 2>&1 &
  play_xvfb=$!
  wait_until "Xvfb to start" "$play_limit" test -s "$1/display"
  export DISPLAY=:$(head -n 1 "$1/display")
}
# Ends our server and waits until it is gone (it removes its socket file on
# the way out).
stop_display() {
  if [ -n "${play_xvfb:-}" ]; then kill "$play_xvfb" 2>/dev/null || true; wait "$play_xvfb" 2>/dev/null || true; fi
  play_xvfb=
}

# The newest visible window titled exactly TITLE, once it shows: in play_window.
play_window=
visible_window() { play_window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1) && [ -n "$play_window" ]; }
find_window() { # title
  wait_until "a window titled \"$1\"" "$play_limit" visible_window "$1"
}

# Key names: xdotool's for pressing, the run log's, the virtual key's code
# (as the stand-in game's trace lists the keys it saw down).
log_name() {
  case $1 in
    mouse1) echo Mouse1 ;; mouse3) echo Mouse2 ;; Alt_L) echo LAlt ;; Tab) echo Tab ;;
    ?) echo "${1^^}" ;; *) echo "$1" ;;
  esac
}
vk_of() {
  case $1 in
    mouse1) echo 01 ;; mouse3) echo 02 ;; Tab) echo 09 ;; Alt_L) echo A4 ;;
    F[0-9]|F1[0-2]) printf '%02X\n' $((0x70 + ${1#F} - 1)) ;;
    ?) printf '%02X\n' "'${1^^}" ;;
  esac
}
hold() { # key (mouseN: that button)
  play_held="$play_held $1"
  case $1 in mouse*) xdotool mousedown "${1#mouse}" ;; *) xdotool keydown "$1" ;; esac
}
let_go() { # key
  case $1 in mouse*) xdotool mouseup "${1#mouse}" ;; *) xdotool keyup "$1" ;; esac
  play_held=${play_held/ $1/}
}
let_go_all() {
  local k
  for k in $play_held; do let_go "$k" 2>/dev/null || true; done
}
# Whether the game's own look at the keys (the trace's `down`, their codes)
# leaves the key out.
key_up_seen() { [[ ",$(field down)," != *",$(vk_of "$1"),"* ]]; }
# press_until KEY WHAT COMMAND...: holds KEY until COMMAND succeeds (the
# program read the press), then lets go until the game saw it up.
press_until() {
  local key=$1 what=$2
  shift 2
  hold "$key"
  wait_until "$what, $key held" "$play_limit" "$@"
  let_go "$key"
  let_go_seen "$key"
}
# A trace with the game's look at the keys (`down`) shows it let go.
let_go_seen() { # key
  [ -z "$(field down)" ] || wait_until "the game to see $1 let go" "$play_limit" key_up_seen "$1"
}
# A click that brings WINDOW in front (a left press at X, Y inside it).
click_window() { # window [x y]
  xdotool mousemove --window "$1" "${2:-160}" "${3:-120}" click 1
}
# click_until WINDOW X Y WHAT COMMAND...: a click that brings WINDOW in front
# (always one: it also moves the pointer into the window), then a wait until
# COMMAND succeeds. On a busy machine a window that another process had just
# put in front has, about once in a few hundred runs, kept the foreground
# through the click: a click the program has not answered within 10 s is
# made again, until the wait's limit.
click_until() {
  local window=$1 x=$2 y=$3 what=$4 start=${EPOCHREALTIME/./} clicks=0 sent
  shift 4
  while :; do
    click_window "$window" "$x" "$y"
    clicks=$((clicks + 1))
    sent=${EPOCHREALTIME/./}
    until "$@"; do
      if [ -n "$play_pid" ] && ! kill -0 "$play_pid" 2>/dev/null; then
        "$@" && break
        fail "waited for $what; the program has ended"
      fi
      if (( ${EPOCHREALTIME/./} - start > play_limit * 1000000 )); then
        fail "waited $play_limit s for $what after $clicks clicks"
      fi
      (( ${EPOCHREALTIME/./} - sent <= 10000000 )) || continue 2
      sleep 0.05
    done
    break
  done
  (( clicks <= 1 )) || echo "$play_name: $what took $clicks clicks"
}
# press KEY: held until the run log has its next DOWN line (the step that
# read it), let go until the game saw it up.
press() { # key
  local name n
  name=$(log_name "$1")
  n=$(log_count "DOWN $name in ")
  press_until "$1" "the run log's line \"DOWN $name in ...\" number $((n + 1))" log_has "DOWN $name in " $((n + 1))
}
