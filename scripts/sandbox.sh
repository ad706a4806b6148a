#!/usr/bin/env bash
# Tries Skrytex without an e-Delivery account. Installs what is missing and builds like
# run.sh, starts the local e-Delivery simulator with its demo mailboxes and starts the
# program on its own profile "sandbox" pointed at the simulator. The simulator stops when
# the program exits. Arguments go to the program.
#
#   ./scripts/sandbox.sh [program arguments]
#   ./scripts/sandbox.sh register FILE.csr ADDRESS [SYSTEM_NAME]
#       registers a mailbox's certificate request with the sandbox's simulator (as a user
#       does in the service's portal); the system name defaults to "skrytex". Works while
#       the sandbox runs and before.
#
# The simulator keeps its state (test CA, registered systems, request log) in
# $XDG_STATE_HOME/skrytex-sandbox (~/.local/state/skrytex-sandbox); the program keeps the
# sandbox profile's files apart from the real ones (~/.local/share/Skrytex-sandbox).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
state="${XDG_STATE_HOME:-$HOME/.local/state}/skrytex-sandbox"
simulator="$here/tools/sandbox/edelivery_sim.py"
python=/usr/bin/python3 # the simulator needs Debian's python3-cryptography

mkdir -p "$state"
chmod 700 "$state"

if [ "${1:-}" = "register" ]; then
    if [ $# -lt 3 ]; then
        echo "usage: $0 register FILE.csr ADDRESS [SYSTEM_NAME]" >&2
        exit 2
    fi
    "$here/scripts/deps.sh"
    exec "$python" "$simulator" register --state-dir "$state" --csr "$2" --address "$3" --sysname "${4:-skrytex}"
fi

"$here/scripts/deps.sh"
"$here/scripts/build.sh"

ready="$state/ready.txt"
: >"$ready"
"$python" "$simulator" serve --state-dir "$state" --https-port 0 --sntp-port 0 --demo \
    >"$ready" 2>"$state/simulator.log" &
simulator_pid=$!
stop_simulator() {
    if kill -0 "$simulator_pid" 2>/dev/null; then
        kill -TERM "$simulator_pid" 2>/dev/null || true
        wait "$simulator_pid" 2>/dev/null || true
    fi
}
trap stop_simulator EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The simulator announces its ports in one line once it serves.
line=""
for _ in $(seq 1 600); do
    line="$(grep -m1 '^READY ' "$ready" || true)"
    [ -n "$line" ] && break
    if ! kill -0 "$simulator_pid" 2>/dev/null; then
        echo "The simulator did not start; its messages:" >&2
        cat "$state/simulator.log" >&2
        exit 1
    fi
    sleep 0.1
done
if [ -z "$line" ]; then
    echo "The simulator did not report READY within a minute; see $state/simulator.log" >&2
    exit 1
fi
https_port="$(sed -n 's/.*https_port=\([0-9]*\).*/\1/p' <<<"$line")"
sntp_port="$(sed -n 's/.*sntp_port=\([0-9]*\).*/\1/p' <<<"$line")"
ca="${line#*ca=}"

echo "Simulator: https://localhost:$https_port (SNTP on 127.0.0.1:$sntp_port), state in $state"
echo "Demo addresses: AE:PL-51234-98765-KANCL-31, AE:PL-20481-33017-GMINA-16, AE:PL-70707-12121-JANKO-26"
echo "Register a mailbox's CSR: $0 register FILE.csr ADDRESS [SYSTEM_NAME]"

status=0
"$here/build/src/skrytex" --profile sandbox \
    --set "uaapi_host=localhost:$https_port" --set "idp_host=localhost:$https_port" \
    --set time_host=127.0.0.1 --set "time_port=$sntp_port" --set "ca_file=$ca" "$@" || status=$?
exit "$status"
