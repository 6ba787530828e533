#!/usr/bin/env bash
# Starts and stops the local HTTPS test server (https_server.py) with a throwaway CA.
#
#   https_server.sh start <state-dir> <port> <untrusted-port>
#   https_server.sh stop  <state-dir>
#
# start makes, in <state-dir>: the test CA (ca.crt, and ca.der for the Windows Root store), a
# server certificate for the name "localhost" signed by it (trusted/), and one signed by a
# second CA that nobody trusts (untrusted/); then it starts the server in the background,
# detached from the caller's output, and returns once both ports listen. A server left running
# from an earlier start in the same <state-dir> is stopped first. The CA's key never leaves
# <state-dir>; each start makes new keys.
#
# Clients that are not Windows programs trust the CA with `curl --cacert <state-dir>/ca.crt`.
set -euo pipefail

command=${1:?start or stop}
state=${2:?state directory}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python=${QUORLIN_PYTHON:-$(command -v python3)}

stop_server() {
  if [[ -f "$state/server.pid" ]]; then
    local pid
    pid="$(cat "$state/server.pid")"
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
    rm -f "$state/server.pid"
  fi
}

# make_chain <dir> <ca-name>: a CA and a "localhost" server certificate signed by it.
make_chain() {
  local dir=$1 name=$2
  mkdir -p "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$name" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$dir/ca.key" -out "$dir/ca.crt" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
    "extendedKeyUsage=serverAuth" "subjectAltName=DNS:localhost" > "$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" \
    -CAcreateserial -days 2 -extfile "$dir/server.ext" -out "$dir/server.crt" 2>/dev/null
}

case "$command" in
  start)
    port=${3:?port}
    untrusted_port=${4:?untrusted port}
    mkdir -p "$state"
    stop_server
    rm -rf "$state/trusted" "$state/untrusted"
    make_chain "$state/trusted" "Quorlin Test CA"
    make_chain "$state/untrusted" "Quorlin Untrusted CA"
    cp "$state/trusted/ca.crt" "$state/ca.crt"
    openssl x509 -in "$state/ca.crt" -outform der -out "$state/ca.der"
    rm -f "$state/server.log"
    setsid "$python" "$here/https_server.py" "$state/trusted" "$port" \
      "$state/untrusted" "$untrusted_port" </dev/null >"$state/server.log" 2>&1 &
    echo $! >"$state/server.pid"
    for _ in $(seq 100); do
      if grep -q '^ready' "$state/server.log" 2>/dev/null; then
        echo "HTTPS test server on https://localhost:$port (untrusted: $untrusted_port)"
        exit 0
      fi
      if ! kill -0 "$(cat "$state/server.pid")" 2>/dev/null; then
        break
      fi
      sleep 0.1
    done
    echo "HTTPS test server did not start:" >&2
    cat "$state/server.log" >&2
    stop_server
    exit 1
    ;;
  stop)
    stop_server
    ;;
  *)
    echo "usage: $0 start <state-dir> <port> <untrusted-port> | stop <state-dir>" >&2
    exit 2
    ;;
esac
