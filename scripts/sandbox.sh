#!/usr/bin/env bash
# Tries Skrytex without an e-Delivery account. Installs what is missing and builds like
# run.sh, starts the local e-Delivery simulator with its demo mailboxes and starts the
# program on its own profile "sandbox" pointed at it. The simulator stops when the program
# exits. Arguments go to the program.
#
# The first start makes a key pair for each of the simulator's three demo mailboxes,
# registers them with the simulator (as a user does in the service's portal), writes a
# backup file of each mailbox and imports the files into the sandbox profile, so the program
# opens with the demo mailboxes, their folders and their messages. Later starts reuse them;
# they are imported again only when the sandbox profile has been deleted.
#
#   ./scripts/sandbox.sh [program arguments]
#   ./scripts/sandbox.sh register FILE.csr ADDRESS [SYSTEM_NAME]
#       registers a mailbox's certificate request with the sandbox's simulator (as a user
#       does in the service's portal); the system name defaults to "skrytex". Works while
#       the sandbox runs and before.
#   ./scripts/sandbox.sh prepare
#       only the first start's preparation of the demo mailboxes, without building,
#       the simulator or a window; the program must have been built.
#
# The simulator keeps its state (test CA, registered systems, request log, and in demo/
# the demo mailboxes' requests, backup files and their password) in
# $XDG_STATE_HOME/skrytex-sandbox (~/.local/state/skrytex-sandbox); the program keeps the
# sandbox profile's files apart from the real ones (~/.local/share/Skrytex-sandbox).
# SKRYTEX_PROGRAM and SKRYTEX_SANDBOX_PROFILE choose another program file and profile name
# (the tests use them).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
state="${XDG_STATE_HOME:-$HOME/.local/state}/skrytex-sandbox"
simulator="$here/tools/sandbox/edelivery_sim.py"
backup_tool="$here/tools/sandbox/mailbox_backup.py"
python=/usr/bin/python3 # the simulator needs Debian's python3-cryptography
program="${SKRYTEX_PROGRAM:-$here/build/src/skrytex}"
profile="${SKRYTEX_SANDBOX_PROFILE:-sandbox}"

# The simulator's demo mailboxes: address, the name the program shows, file name.
demo_addresses=(AE:PL-51234-98765-KANCL-31 AE:PL-20481-33017-GMINA-16 AE:PL-70707-12121-JANKO-26)
demo_names=("Kancelaria Radcy Prawnego Anna Nowak" "Urząd Gminy Wólka Dolna" "Jan Kowalski")
demo_files=(kancelaria gmina kowalski)

mkdir -p "$state"
chmod 700 "$state"

# A demo mailbox's key pair, its registration and its backup file, made once. The private
# key is kept as the mailbox editor keeps it (AES-256 PKCS #8 under the empty password) and
# exists only inside the backup file, sealed with the password in demo/password.
make_demo_mailbox() {
    local address="$1" name="$2" file="$3" demo="$state/demo"
    local work
    work="$(mktemp -d "$demo/new.XXXXXX")"
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/plain.pem" 2>/dev/null
    openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass: -in "$work/plain.pem" -out "$work/key.pem"
    openssl pkey -in "$work/plain.pem" -pubout -out "$work/pub.pem"
    openssl req -new -key "$work/plain.pem" -sha256 -subj "/C=PL/O=Skrytex sandbox/CN=*.example.org" \
        -out "$work/request.csr"
    "$python" "$simulator" register --state-dir "$state" --csr "$work/request.csr" --address "$address" \
        --sysname skrytex >/dev/null
    "$python" "$backup_tool" write --out "$demo/$file.skrzynka" --password-file "$demo/password" \
        --name "$name" --address "$address" --keyprv "$work/key.pem" --keypub "$work/pub.pem" \
        --csr "$work/request.csr"
    mv "$work/request.csr" "$demo/$file.csr"
    rm -rf "$work"
}

# Everything a first start needs before the program opens: the demo mailboxes made and
# registered once, and imported into the sandbox profile when it does not hold them yet.
prepare_demo() {
    local demo="$state/demo"
    mkdir -p "$demo"
    chmod 700 "$demo"
    rm -rf "$demo"/new.* # left by a start that was interrupted while making keys
    if [ ! -s "$demo/password" ]; then
        (umask 077 && od -An -N24 -tx1 /dev/urandom | tr -d ' \n' >"$demo/password")
    fi
    local i address made=0
    for i in "${!demo_addresses[@]}"; do
        address="${demo_addresses[$i]}"
        if [ ! -s "$demo/${demo_files[$i]}.skrzynka" ]; then
            [ "$made" = 1 ] || echo "First start: making keys for the demo mailboxes and registering them with the simulator..."
            made=1
            make_demo_mailbox "$address" "${demo_names[$i]}" "${demo_files[$i]}"
        elif ! grep -qF "\"$address.SYSTEM.SKRYTEX\"" "$state/registrations.json" 2>/dev/null; then
            "$python" "$simulator" register --state-dir "$state" --csr "$demo/${demo_files[$i]}.csr" \
                --address "$address" --sysname skrytex >/dev/null
        fi
    done

    local data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
    local marker="$demo/imported.$profile"
    if [ -f "$marker" ] && [ -f "$data_home/Skrytex-$profile/config.bin" ]; then
        return 0
    fi
    if [ ! -x "$program" ]; then
        echo "The program is not built: $program" >&2
        return 1
    fi
    echo "Importing the demo mailboxes into the profile \"$profile\"..."
    for i in "${!demo_addresses[@]}"; do
        # They replace mailboxes of the same address made by hand before: only the demo
        # key is registered now.
        "$program" --profile "$profile" --import-mailbox "$demo/${demo_files[$i]}.skrzynka" \
            --password-file "$demo/password" --replace
    done
    : >"$marker"
}

if [ "${1:-}" = "register" ]; then
    if [ $# -lt 3 ]; then
        echo "usage: $0 register FILE.csr ADDRESS [SYSTEM_NAME]" >&2
        exit 2
    fi
    "$here/scripts/deps.sh"
    exec "$python" "$simulator" register --state-dir "$state" --csr "$2" --address "$3" --sysname "${4:-skrytex}"
fi

if [ "${1:-}" = "prepare" ]; then
    prepare_demo
    exit 0
fi

"$here/scripts/deps.sh"
"$here/scripts/build.sh"
prepare_demo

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
echo "Demo mailboxes: ${demo_addresses[*]} (profile \"$profile\")"
echo "Register another mailbox's CSR: $0 register FILE.csr ADDRESS [SYSTEM_NAME]"

status=0
"$program" --profile "$profile" \
    --set "uaapi_host=localhost:$https_port" --set "idp_host=localhost:$https_port" \
    --set time_host=127.0.0.1 --set "time_port=$sntp_port" --set "ca_file=$ca" "$@" || status=$?
exit "$status"
