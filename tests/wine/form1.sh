# Driving the program's window from outside with xdotool, as a user's mouse
# would: sourced by scripts that start StreamTest.exe on a virtual display.

# Prints the X window of the program's main window, once it is there;
# fails after ten seconds.
form1_window() {
  for _ in $(seq 1 200); do
    window=$(xdotool search --name '^Form1$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.05
  done
  [ -n "${window:-}" ] || return 1
  sleep 0.5
  echo "$window"
}

# Clicks "Test" in the window: the button's middle at 96 pixels per inch,
# where the client area is 305 wide and 257 high inside the frame and the
# button stands at 8,8, 73 wide and 25 high.
click_test() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  border=$(( (WIDTH - 305) / 2 ))
  xdotool mousemove --window "$1" $((border + 44)) $((HEIGHT - 257 - border + 20)) click 1
}
