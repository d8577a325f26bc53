# Driving the program's window from outside with xdotool, as a user's mouse
# would: sourced by scripts that start StreamTest.exe on a virtual display,
# with $build the build's folder.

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

# Clicks "Test" in the window, in the middle of the button, at the pixels
# per inch the layout was designed at: the numbers are the window's own
# (app/Form1Layout.h), which the build writes to $build/form1-layout.sh.
click_test() {
  # shellcheck source=/dev/null
  . "$build/form1-layout.sh" && [ -n "${form1_button_height:-}" ] || {
    echo "form1.sh: $build/form1-layout.sh gives no layout of the window" >&2
    return 1
  }
  eval "$(xdotool getwindowgeometry --shell "$1")"
  border=$(( (WIDTH - form1_client_width) / 2 ))
  xdotool mousemove --window "$1" $((border + form1_button_left + form1_button_width / 2)) \
    $((HEIGHT - form1_client_height - border + form1_button_top + form1_button_height / 2)) click 1
}
