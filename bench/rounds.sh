# Timing in rounds and in pairs, shared by the benchmark scripts, which
# source it after defining command_of (the command of an item, its colons
# as spaces), $out (where hyperfine.log goes) and, for pairs, $pairs and
# $report.
#
# measure_rounds ROUNDS RUNS WARMUP PREFIX ITEM...: times the ITEMs
# (COMMAND:DRIVE...) in ROUNDS rounds of hyperfine, each of WARMUP warm-up
# and RUNS measured runs of every command; every other round runs them from
# the last to the first, so that a change in the machine's speed falls on
# all alike. The rounds' JSON files are PREFIX-N.json, listed in
# $json_files; hyperfine's warnings (outliers on a busy machine) go to
# $out/hyperfine.log.
measure_rounds() {
	m_rounds=$1
	m_runs=$2
	m_warmup=$3
	m_prefix=$4
	shift 4
	m_forward=$*
	m_backward=
	for m_item in $m_forward; do
		m_backward="$m_item $m_backward"
	done
	json_files=
	m_round=1
	while [ "$m_round" -le "$m_rounds" ]; do
		m_order=$m_forward
		[ $((m_round % 2)) -eq 1 ] || m_order=$m_backward
		set --
		for m_item in $m_order; do
			m_name=$(echo "$m_item" | tr : ' ')
			set -- "$@" -n "$m_name" "$(command_of "$m_name")"
		done
		hyperfine -N --style none --warmup "$m_warmup" --runs "$m_runs" --export-json "$m_prefix-$m_round.json" "$@" \
			2>>"$out/hyperfine.log" || {
			cat "$out/hyperfine.log" >&2
			exit 1
		}
		json_files="$json_files $m_prefix-$m_round.json"
		m_round=$((m_round + 1))
	done
}

# Times command A ($2, as COMMAND:DRIVE) against command B ($3) in $pairs
# pairs of one run each, A first in odd pairs and B first in even ones,
# after one warm-up run of each, and prints the report's row for them. The
# pairs' JSON files are $1-N.json.
take_pairs() {
	prefix=$1
	a=$(echo "$2" | tr : ' ')
	b=$(echo "$3" | tr : ' ')
	files=
	i=1
	while [ "$i" -le "$pairs" ]; do
		set -- -n "$a" "$(command_of "$a")" -n "$b" "$(command_of "$b")"
		[ $((i % 2)) -eq 1 ] || set -- "$4" "$5" "$6" "$1" "$2" "$3"
		warmup=0
		[ "$i" -gt 1 ] || warmup=1
		hyperfine -N --style none --warmup "$warmup" --runs 1 --export-json "$prefix-$i.json" "$@" \
			2>>"$out/hyperfine.log" || {
			cat "$out/hyperfine.log" >&2
			exit 1
		}
		files="$files $prefix-$i.json"
		i=$((i + 1))
	done
	$report pairs "$a" "$b" $files
}
