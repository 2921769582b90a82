#!/usr/bin/env bash
# Runs a command against a private nginx RTMP ingest server, with stunnel in front of it for RTMPS:
#
#   scripts/with-nginx-rtmp.sh <command> [args...]
#
# Every run gets its own directory, free ports and a certificate made for the run. The command sees:
#   FENNIX_RTMP_PORT        plain RTMP on 127.0.0.1
#   FENNIX_RTMPS_PORT       RTMPS (stunnel) on 127.0.0.1, certificate for localhost and 127.0.0.1
#   FENNIX_RTMPS_CA_FILE    the run's self-signed certificate (PEM), the only anchor that trusts it
#   FENNIX_RTMP_RECORD_DIR  where application "live" records every stream as <name>.flv
#   FENNIX_RTMP_ERROR_LOG   nginx's error log
#   FENNIX_RTMP_RESTART     a command that stops nginx (dropping every connection) and starts it
#                           again on the same port; it exits 0 once nginx runs again
# Applications: "live" (records all) and "bench" (no recording). Both servers are stopped by pid.
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 <command> [args...]" >&2
    exit 2
fi

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/fennix-rtmp.XXXXXXXX")
mkdir -p "$run_dir/rec"
stunnel_pid=""

stop_servers() {
    if [ -f "$run_dir/nginx.pid" ]; then
        nginx_pid=$(cat "$run_dir/nginx.pid" 2>/dev/null)
        if [ -n "$nginx_pid" ]; then
            kill "$nginx_pid" 2>/dev/null
            for _ in $(seq 1 50); do
                kill -0 "$nginx_pid" 2>/dev/null || break
                sleep 0.1
            done
        fi
    fi
    if [ -n "$stunnel_pid" ]; then
        kill "$stunnel_pid" 2>/dev/null
        wait "$stunnel_pid" 2>/dev/null
    fi
    rm -rf "$run_dir"
}
trap stop_servers EXIT
trap 'exit 130' INT TERM

port_free() {
    ! ss -Htln "sport = :$1" 2>/dev/null | grep -q .
}

pick_port() {
    local port
    for _ in $(seq 1 200); do
        port=$((20000 + RANDOM % 40000))
        if port_free "$port"; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

if ! openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
        -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
        -keyout "$run_dir/key.pem" -out "$run_dir/cert.pem" >"$run_dir/openssl.log" 2>&1; then
    echo "with-nginx-rtmp: openssl could not make the certificate:" >&2
    cat "$run_dir/openssl.log" >&2
    exit 1
fi

# As root, nginx's workers would run as nobody and could not write the recordings; as anyone else
# they run as that user.
worker_user=""
[ "$(id -u)" = 0 ] && worker_user="user root;"

# nginx reports a port taken between the check and its bind; another port is then tried.
started=0
for _ in $(seq 1 10); do
    rtmp_port=$(pick_port) || break
    cat >"$run_dir/nginx.conf" <<EOF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
daemon on;
$worker_user
pid $run_dir/nginx.pid;
error_log $run_dir/error.log info;
events { worker_connections 64; }
rtmp {
    access_log $run_dir/access.log;
    server {
        listen 127.0.0.1:$rtmp_port;
        chunk_size 4096;
        application live {
            live on;
            record all;
            record_path $run_dir/rec;
            record_unique off;
        }
        application bench {
            live on;
        }
    }
}
EOF
    rm -f "$run_dir/nginx.pid"
    if nginx -c "$run_dir/nginx.conf" -p "$run_dir" >"$run_dir/nginx.out" 2>&1; then
        for _ in $(seq 1 50); do
            [ -s "$run_dir/nginx.pid" ] && break
            sleep 0.05
        done
        if [ -s "$run_dir/nginx.pid" ]; then
            started=1
            break
        fi
    fi
    grep -q "Address already in use" "$run_dir/nginx.out" "$run_dir/error.log" 2>/dev/null || break
done
if [ "$started" != 1 ]; then
    echo "with-nginx-rtmp: nginx did not start:" >&2
    cat "$run_dir/nginx.out" "$run_dir/error.log" >&2 2>/dev/null
    exit 1
fi

started=0
for _ in $(seq 1 10); do
    tls_port=$(pick_port) || break
    cat >"$run_dir/stunnel.conf" <<EOF
foreground = yes
pid =
output = $run_dir/stunnel.log
[rtmps]
accept = 127.0.0.1:$tls_port
connect = 127.0.0.1:$rtmp_port
cert = $run_dir/cert.pem
key = $run_dir/key.pem
EOF
    stunnel4 "$run_dir/stunnel.conf" >"$run_dir/stunnel.out" 2>&1 &
    stunnel_pid=$!
    for _ in $(seq 1 100); do
        kill -0 "$stunnel_pid" 2>/dev/null || break
        if ! port_free "$tls_port"; then
            started=1
            break
        fi
        sleep 0.05
    done
    [ "$started" = 1 ] && break
    wait "$stunnel_pid" 2>/dev/null
    stunnel_pid=""
done
if [ "$started" != 1 ]; then
    echo "with-nginx-rtmp: stunnel did not start:" >&2
    cat "$run_dir/stunnel.out" "$run_dir/stunnel.log" >&2 2>/dev/null
    exit 1
fi

cat >"$run_dir/restart-nginx.sh" <<EOF
#!/usr/bin/env bash
pid=\$(cat "$run_dir/nginx.pid" 2>/dev/null)
[ -n "\$pid" ] || exit 1
kill -TERM "\$pid" 2>/dev/null
for _ in \$(seq 1 100); do
    kill -0 "\$pid" 2>/dev/null || break
    sleep 0.05
done
rm -f "$run_dir/nginx.pid"
for _ in \$(seq 1 40); do
    if nginx -c "$run_dir/nginx.conf" -p "$run_dir" >>"$run_dir/nginx.out" 2>&1; then
        for _ in \$(seq 1 50); do
            [ -s "$run_dir/nginx.pid" ] && exit 0
            sleep 0.05
        done
    fi
    sleep 0.1
done
exit 1
EOF
chmod +x "$run_dir/restart-nginx.sh"

export FENNIX_RTMP_PORT="$rtmp_port"
export FENNIX_RTMPS_PORT="$tls_port"
export FENNIX_RTMPS_CA_FILE="$run_dir/cert.pem"
export FENNIX_RTMP_RECORD_DIR="$run_dir/rec"
export FENNIX_RTMP_ERROR_LOG="$run_dir/error.log"
export FENNIX_RTMP_RESTART="$run_dir/restart-nginx.sh"

"$@"
exit $?
