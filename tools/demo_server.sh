#!/usr/bin/env bash
# Serves the demo download server's files over HTTPS on 127.0.0.1 while a command runs:
#
#   tools/demo_server.sh [--throttle RATE] [--access-log FILE] FILES COMMAND [ARGUMENT...]
#
# FILES is a tree made by `kestowe-demo server`. A throw-away CA and a certificate for
# 127.0.0.1 signed by it are made in a private folder (mktemp -d below TMPDIR), where nginx also
# keeps its configuration, logs and pid; nginx listens on a free port of 127.0.0.1. COMMAND runs
# with KESTOWE_SERVER (the server's address) and KESTOWE_CA_FILE (the CA) set; when it ends, for
# whatever reason, nginx is stopped by its pid and the private folder removed, and the script
# exits with COMMAND's exit code. --throttle sends package files (below "/KWPKG/") at RATE
# bytes per second (nginx's limit_rate: "4m" is 4 MiB/s), so that a run can be caught during
# a transfer. --access-log appends nginx's access log (request, Range header, status, bytes
# sent, the connection's serial number) to FILE instead of keeping it in the private folder, for
# a test to read.
set -euo pipefail

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

throttle=
access_log=
while (($#)); do
  case $1 in
    --throttle)
      (($# >= 2)) || usage
      [[ $2 =~ ^[0-9]+[kKmM]?$ ]] || { echo "demo_server.sh: --throttle takes a rate such as 4m, not \"$2\"" >&2; exit 2; }
      throttle=$2
      shift 2
      ;;
    --access-log)
      (($# >= 2)) || usage
      access_log=$2
      shift 2
      ;;
    -h|--help) usage ;;
    -*) echo "demo_server.sh: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
(($# >= 2)) || usage
files=$(realpath -e -- "$1")
shift
[[ -f $files/downloads/kestowe/KWINSTALLERDATABASE.xml ]] || { echo "demo_server.sh: $files holds no demo server tree" >&2; exit 2; }

if [[ -n $access_log ]]; then
  touch -- "$access_log"
  access_log=$(realpath -e -- "$access_log")
fi

private=$(mktemp -d "${TMPDIR:-/tmp}/kestowe-demo-server.XXXXXX")
nginx_pid=
stop() {
  if [[ -n $nginx_pid ]]; then
    kill -TERM "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf -- "$private"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
# nginx's configuration quotes the paths; a double quote would end one.
[[ $files$private$access_log != *'"'* ]] || { echo "demo_server.sh: paths with double quotes are not supported" >&2; exit 2; }

# The CA, and the server's certificate signed by it (verification checks the address).
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -days 2 \
  -subj '/CN=Kestowe Demo CA' -keyout "$private/ca.key" -out "$private/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 \
  -subj '/CN=127.0.0.1' -keyout "$private/server.key" -out "$private/server.csr" 2>/dev/null
printf '%s\n' 'subjectAltName=IP:127.0.0.1' 'basicConstraints=CA:FALSE' \
  'keyUsage=digitalSignature,keyEncipherment' 'extendedKeyUsage=serverAuth' >"$private/server.ext"
openssl x509 -req -sha256 -days 2 -in "$private/server.csr" -CA "$private/ca.pem" -CAkey "$private/ca.key" \
  -CAcreateserial -extfile "$private/server.ext" -out "$private/server.pem" 2>/dev/null
mkdir "$private/temp"

# nginx as one process (no workers to leave behind), in the foreground so that its pid is known.
# The port is drawn below the kernel's ephemeral range (32768 on), where no other program is
# handed ports it did not ask for; one that is taken makes nginx end, and another is tried.
# nginx writes its pid file only once it listens.
start_nginx() {
  local port=$1 limit=
  [[ -z $throttle ]] || limit="limit_rate $throttle;"
  cat >"$private/nginx.conf" <<EOF
daemon off;
master_process off;
pid "$private/nginx.pid";
error_log "$private/error.log";
events { worker_connections 64; }
http {
  log_format ranges '\$request "\$http_range" \$status \$body_bytes_sent \$connection';
  access_log "${access_log:-$private/access.log}" ranges;
  client_body_temp_path "$private/temp/body";
  proxy_temp_path "$private/temp/proxy";
  fastcgi_temp_path "$private/temp/fastcgi";
  uwsgi_temp_path "$private/temp/uwsgi";
  scgi_temp_path "$private/temp/scgi";
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port ssl http2;
    ssl_certificate "$private/server.pem";
    ssl_certificate_key "$private/server.key";
    ssl_protocols TLSv1.2 TLSv1.3;
    root "$files";
    location /KWPKG/ { $limit }
  }
}
EOF
  rm -f "$private/nginx.pid"
  # Ended with this script even when the script itself is killed.
  setpriv --pdeathsig TERM -- nginx -p "$private" -e "$private/error.log" -c "$private/nginx.conf" </dev/null &
  nginx_pid=$!
  local deadline=$((SECONDS + 20))
  while ((SECONDS < deadline)); do
    [[ ! -s $private/nginx.pid ]] || return 0
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.02
  done
  kill -TERM "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=
  return 1
}

port=
for _ in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 12000))
  if start_nginx "$candidate"; then
    port=$candidate
    break
  fi
done
[[ -n $port ]] || { echo "demo_server.sh: nginx did not start:" >&2; cat "$private/error.log" >&2 || true; exit 1; }

export KESTOWE_SERVER="https://127.0.0.1:$port"
export KESTOWE_CA_FILE="$private/ca.pem"
status=0
"$@" || status=$?
exit "$status"
