#!/usr/bin/env bash
# A print server of its own for tests: a cupsd that listens only on a local
# socket inside DIR, with cups-pdf printers whose output lands in DIR/out.
#
#   cups-pdf-server.sh start DIR [NAME...]   starts it with one PDF printer per
#                                             NAME (default: PDF); prints
#                                             CUPS_SERVER=DIR/cups.sock
#   cups-pdf-server.sh stop DIR               stops the server it started in DIR
#
# Programs reach it through the CUPS_SERVER variable, so the machine's own
# print server (if any) is neither used nor touched, and test runs side by
# side do not meet: each printer's device is cups-pdf:/<printer>_<id> (the
# <id> taken from DIR), for which cups-pdf reads the settings file
# /etc/cups/cups-pdf-<printer>_<id>.conf that sends its output to DIR/out.
# "stop" ends only the cupsd whose process id "start" wrote, and removes the
# settings files it added.
# cupsd runs the cups-pdf back end as root only when it runs as root itself;
# elsewhere "start" fails and the tests that need printing are skipped.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [QUEUE...]" >&2; exit 2; }
shift 2 || true
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
id=$(echo -n "$dir" | md5sum | cut -c1-8)

stop() {
  if [ -f "$dir/cupsd.pid" ]; then
    pid=$(cat "$dir/cupsd.pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -f "$dir/cupsd.pid"
  fi
  if [ -f "$dir/pdfconf.list" ]; then
    while read -r f; do rm -f "$f"; done < "$dir/pdfconf.list"
    rm -f "$dir/pdfconf.list"
  fi
}

case "$cmd" in
stop)
  stop
  exit 0
  ;;
start) ;;
*)
  echo "usage: $0 start|stop DIR [QUEUE...]" >&2
  exit 2
  ;;
esac

[ "$(id -u)" = 0 ] || { echo "cups-pdf needs a print server running as root" >&2; exit 1; }
command -v cupsd >/dev/null && [ -x /usr/lib/cups/backend/cups-pdf ] || {
  echo "cups and printer-driver-cups-pdf are not installed" >&2
  exit 1
}
queues=("$@")
[ ${#queues[@]} -gt 0 ] || queues=(PDF)

mkdir -p "$dir"/{conf/ppd,conf/ssl,spool/tmp,cache,state/certs,log,out,pdfspool}
chmod 0711 "$dir" "$dir/spool"
chmod 1777 "$dir/spool/tmp" "$dir/pdfspool"
chmod 0777 "$dir/out"
sock="$dir/cups.sock"

cat > "$dir/cupsd.conf" <<CONF
Listen $sock
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat > "$dir/cups-files.conf" <<CONF
ServerRoot $dir/conf
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
SystemGroup root
CONF
stop
cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" </dev/null >"$dir/log/cupsd.out" 2>&1 &
echo $! > "$dir/cupsd.pid"
for _ in $(seq 100); do
  [ -S "$sock" ] && lpstat -h "$sock" -r >/dev/null 2>&1 && break
  sleep 0.1
done
lpstat -h "$sock" -r >/dev/null 2>&1 || { echo "the print server did not start" >&2; cat "$dir/log/"* >&2 || true; stop; exit 1; }

for q in "${queues[@]}"; do
  conf="/etc/cups/cups-pdf-${q}_$id.conf"
  echo "$conf" >> "$dir/pdfconf.list"
  cat > "$conf" <<CONF
Out $dir/out
Spool $dir/pdfspool
Log $dir/log
Grp root
AnonDirName $dir/out
AnonUMask 0000
UserUMask 0000
CONF
  lpadmin -h "$sock" -p "$q" -v "cups-pdf:/${q}_$id" -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd -E 2>/dev/null
done
lpadmin -h "$sock" -d "${queues[0]}"
echo "CUPS_SERVER=$sock"
