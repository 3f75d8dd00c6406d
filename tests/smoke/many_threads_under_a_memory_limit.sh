#!/usr/bin/env bash
# With far more threads asked for than the memory limit lets start (every
# thread reserves its stack), the window and moravel-render go on with the
# threads that started: the window shows and closes with status 0, and the
# command line writes the same picture as with two threads.
MORAVEL=$1 X11_CLOSE=$2 RENDER=$3
source "$(dirname "$0")/xvfb_session.sh"
limit_kb=2000000

args=(--kind mandelbrot2 --view -2 1 -1.5 1.5 --iterations 500 --size 300x200 --quiet)
"$RENDER" "${args[@]}" --threads 2 -o "$work/two.bmp"
status=0
(ulimit -v "$limit_kb"; exec "$RENDER" "${args[@]}" --threads 1024 -o "$work/many.bmp") 2>"$work/render.log" || status=$?
if [[ $status -ne 0 ]]; then
  echo "moravel-render --threads 1024: exit status $status"; cat "$work/render.log"; exit 1
fi
cmp "$work/two.bmp" "$work/many.bmp"

# The limit for the program alone, not for the tools that drive it.
printf '#!/usr/bin/env bash\nulimit -v %s\nexec "%s"\n' "$limit_kb" "$MORAVEL" >"$work/limited"
chmod +x "$work/limited"
MORAVEL=$work/limited MORAVEL_THREADS=1024 start_moravel
close_moravel || status=$?
if [[ $status -ne 0 ]]; then
  echo "window with MORAVEL_THREADS=1024: exit status $status"; cat "$work/app.log"; exit 1
fi
echo "same picture with 1024 threads asked for; window started and closed, exit status 0"
