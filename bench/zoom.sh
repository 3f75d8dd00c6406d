#!/usr/bin/env bash
# Zoom videos: what a video made from keyframes costs against one whose
# every frame is drawn on its own (--exact-frames), and how fast the frames
# come at a depth of 1e-300.
#
#   bench/zoom.sh [MORAVEL_RENDER] [SAMPLE_FRAMES]
#
# 1. A 60 s 1920x1080 video at 30 fps over 40 doublings into the spirals of
#    the Mandelbrot set's seahorse valley, 200 iterations at the start and
#    3000 at the end, on every processor: keyframes (and from them the
#    frames, the encoding and the manifest), to H.264.
# 2. The same with --exact-frames, timed on SAMPLE_FRAMES frames (default
#    60) spread evenly over the same 40 doublings and scaled to 1800: every
#    frame costs what a drawing of its view costs, so the sample tells the
#    whole.
# 3. At 1e-300 (the centre of ../shared/locations/e1000.txt, 1280x720,
#    10000 iterations, escape bound 4): the seconds of one keyframe and of
#    one frame drawn on its own, and the frames a second of each way at one
#    doubling a second and 30 fps.
# And where an inner keyframe meets an outer one in a frame of the first
# video, the difference across the seam against beside it, and how far
# frames of it are from the frames drawn on their own at 8 times their size.
#
# SUPERSAMPLE (default 2) is the video's --supersample; BENCH_DEEP=0 leaves
# out the deep case. Every time is given as seconds on the clock and as the
# processors' seconds (user and system) divided by the processors, which is
# what the clock would show on a machine that nothing else kept busy, with
# the load average of the last minute before and after it.
# Not a test: the figures depend on the machine and what else runs on it.
set -euo pipefail
render=${1:-build/release/cli/moravel-render}
sample=${2:-60}
supersample=${SUPERSAMPLE:-2}
folder=${BENCH_FOLDER:-$(mktemp -d)}
trap '[[ -n ${BENCH_FOLDER:-} ]] || rm -rf "$folder"' EXIT
centre=(-0.743643887037151 0.131825904205330)
video=(zoom --center "${centre[@]}" --zoom 1099511627776 --iterations 200 3000 --size 1920x1080 --fps 30
       --supersample "$supersample" --quiet)
processors=$(nproc)

load() { cut -d' ' -f1 /proc/loadavg; }
# "CLOCK PROCESSORS LOAD_BEFORE LOAD_AFTER" of a command.
seconds_of() {
  local before
  before=$(load)
  /usr/bin/time -f '%e %U %S' -o "$folder/time" "$@"
  read -r clock user system <"$folder/time"
  awk -v c="$clock" -v u="$user" -v s="$system" -v n="$processors" -v b="$before" -v a="$(load)" \
    'BEGIN { printf "%.1f %.1f %s %s\n", c, (u + s) / n, b, a }'
}
# "CLOCK s (PROCESSORS s of processors' time, load BEFORE-AFTER)"
told() { printf '%8.1f s  (%.1f s of processors'"'"' time, load %s-%s)' $1; }

echo "moravel-render zoom, $processors processors, --supersample $supersample"
keyframes=$(seconds_of "$render" "${video[@]}" --seconds 60 --folder "$folder/keyframes" -o "$folder/zoom.mp4")
frames=$(grep -c '^frame ' "$folder/zoom.mp4.sha256")
printf '  %-44s %s, %d frames\n' "60 s 1920x1080 from keyframes" "$(told "$keyframes")" "$frames"
# The frames alone: the keyframes are there now; losslessly, for the measures below.
again=$(seconds_of "$render" "${video[@]}" --seconds 60 --folder "$folder/keyframes" -o "$folder/again.mkv")
printf '  %-44s %s\n' "  of which the frames, encoding and manifest" "$(told "$again")"
cmp -s <(grep '^frame ' "$folder/zoom.mp4.sha256") <(grep '^frame ' "$folder/again.mkv.sha256") \
  && echo "  the second run's manifest is the first's"

# The seam in frame 922 (keyframes 20 and 21, t = 900/1799), and frames
# across one doubling against the frames themselves, when the measuring
# programs are built (bench/zoom_seam.cpp, bench/zoom_quality.cpp, in the ci build).
seam=${SEAM_PROGRAM:-build/ci/bench/moravel_zoom_seam}
[[ ! -x $seam ]] || "$seam" "$folder/keyframes" 40 1800 200 3000 1920 1080 "$supersample" 922 | sed 's/^/  /'
quality=${QUALITY_PROGRAM:-build/ci/bench/moravel_zoom_quality}
[[ ! -x $quality ]] || "$quality" 8 900,910,922,933,944 128 "${video[@]}" --seconds 60 --folder "$folder/keyframes" \
  -o "$folder/zoom.mp4" | sed 's/^/  /'

exact=$(seconds_of "$render" "${video[@]}" --seconds "$(awk -v n="$sample" 'BEGIN { print n / 30 }')" --exact-frames \
        -o "$folder/exact.mkv")
read -r clock spent _ <<<"$exact"
read -r keyframes_clock keyframes_spent _ <<<"$keyframes"
printf '  %-44s %s, %d frames; for 1800 %.0f s (%.0f s), %.1fx (%.1fx) the keyframes\n' "exact frames, a sample" \
  "$(told "$exact")" "$sample" "$(awk -v s="$clock" -v n="$sample" 'BEGIN { print s * 1800 / n }')" \
  "$(awk -v s="$spent" -v n="$sample" 'BEGIN { print s * 1800 / n }')" \
  "$(awk -v s="$clock" -v n="$sample" -v k="$keyframes_clock" 'BEGIN { print s * 1800 / n / k }')" \
  "$(awk -v s="$spent" -v n="$sample" -v k="$keyframes_spent" 'BEGIN { print s * 1800 / n / k }')"
[[ ${BENCH_DEEP:-1} != 0 ]] || exit 0

# At 1e-300: the last keyframe of a dive to 1e300 alone, and one frame drawn on its own.
e1000=../shared/locations/e1000.txt
[[ -f $e1000 ]] || e1000=/work/shared/locations/e1000.txt
deep=(zoom --from "$e1000" --zoom 1e300 --iterations 10000 10000 --escape 4 --size 1280x720 --quiet)
last=$("$render" "${deep[@]}" --folder "$folder/deep" -o "$folder/deep.mp4" --check | sed -n 's/^doublings=//p')
keyframe=$(seconds_of "$render" "${deep[@]}" --folder "$folder/deep" -o "$folder/deep.mp4" --keyframes "$last" | cut -d' ' -f1)
re=$(sed -n 's/^re = //p' "$e1000"); im=$(sed -n 's/^im = //p' "$e1000")
one=$(seconds_of "$render" --kind mandelbrot2 --center "$re" "$im" --zoom 1e300 --iterations 10000 --escape 4 \
      --size 2560x1440 --quiet -o "$folder/one.png" | cut -d' ' -f1)
printf '  %-52s %8.1f s  (%.1f frames/s at 30 a doubling)\n' "1e-300: one keyframe (5120x2880)" "$keyframe" \
  "$(awk -v s="$keyframe" 'BEGIN { print 30 / s }')"
printf '  %-52s %8.1f s  (%.2f frames/s)\n' "1e-300: one frame on its own (2560x1440)" "$one" \
  "$(awk -v s="$one" 'BEGIN { print 1 / s }')"
