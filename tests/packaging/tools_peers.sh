# Sourced by the packaging tests that run tools built elsewhere (another architecture, another
# release) beside the native ones. Needs $work; sets $sim and $port.

# Starts a kalvo-sim serving a fixed image: $1 a name for its banner's file, $2 the image as the
# program sees it, the rest how to run the program (with its emulator or chroot, if any).
start_sim() {
    name=$1
    image=$2
    shift 2
    "$@" --listen 127.0.0.1:0 --fixed "$image" >"$work/$name.sim" &
    sim=$!
    tries=0
    until grep -q "127.0.0.1:" "$work/$name.sim"; do
        tries=$((tries + 1))
        if [ $tries -gt 300 ]; then
            echo "$name: kalvo-sim did not start" >&2
            exit 1
        fi
        sleep 0.1
    done
    port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/$name.sim" | head -n 1)
}

# Polls the kalvo-sim at $port as table, CSV and JSON into $work/$1.{table,csv,json}; the rest
# how to run kalvo-poll. The times of the last request and response are left out of the JSON.
poll_formats() {
    name=$1
    shift
    for format in table csv json; do
        "$@" --tcp "127.0.0.1:$port" --format $format >"$work/$name.$format" 2>/dev/null
    done
    sed -i -E 's/"last(Request|Response)Ms": [0-9]+/"last\1Ms": TIME/g' "$work/$name.json"
}

# $1 and $2: two names whose three outputs must be the same bytes.
same_outputs() {
    for format in table csv json; do
        cmp "$work/$1.$format" "$work/$2.$format"
    done
}

# Waits until the kalvo-poll whose standard error is in the file $1 serves a module that is up;
# $2 names it in the failure.
wait_metrics_up() {
    python3 - "$1" "$2" <<'PY'
import re, sys, time, urllib.request
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    found = re.search(r"http://(127\.0\.0\.1:\d+)/metrics", open(sys.argv[1]).read())
    if found:
        try:
            text = urllib.request.urlopen("http://%s/metrics" % found.group(1), timeout=10).read()
            if re.search(rb"^kalvo_up\{[^}]*\} 1$", text, re.M):
                sys.exit(0)
        except OSError:
            pass
    time.sleep(0.2)
sys.exit("the %s kalvo-poll served no module that is up" % sys.argv[2])
PY
}

# Stops a kalvo-sim started by start_sim.
stop_sim() {
    kill $sim
    wait $sim || true
    sim=
}
