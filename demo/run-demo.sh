#!/bin/sh
# Lays out a demo drive under BUILD/demo, runs qelstart on it in this
# terminal with doscmd as the command interpreter, then shows the catalogues.
# The demo's clock state stays under BUILD/demo, away from the user's own.
set -eu
build=$(cd "${1:-build}" && pwd)
demo="$build/demo"
drive="$demo/drive"

rm -rf "$drive"
mkdir -p "$drive/qel/dm" "$drive/qel/mail" "$drive/qel/idx" "$demo/state"
for name in LETTER.DOC MEMO.DOC budget.doc README.TXT "Quarterly report.doc"; do
	printf 'sample\n' >"$drive/qel/dm/$name"
done
for name in INBOX.MAL outbox.mal; do printf 'sample\n' >"$drive/qel/mail/$name"; done
for name in WORDS.IDX names.idx; do printf 'sample\n' >"$drive/qel/idx/$name"; done

cd "$drive"
# A small environment of its own, so the demo runs the same for everyone.
env -i TERM="${TERM:-xterm}" HOME="${HOME:-/}" PATH=/usr/bin:/bin \
	DOS_ROOT="$drive" COMSPEC="$build/bin/doscmd" XDG_STATE_HOME="$demo/state" \
	"$build/bin/qelstart" || true

echo
echo "The catalogues qelstart wrote on the demo drive ($drive):"
for file in qel/dm/DOCDIR.UTL qel/mail/MALDIR.UTL qel/idx/IDXDIR.UTL; do
	printf '  %-20s %s\n' "$file" "$(cat "$drive/$file")"
done
echo "(\"Quarterly report.doc\" is not a DOS name, so DOS never sees it.)"
