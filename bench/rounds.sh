# Timing in rounds, shared by the benchmark scripts, which source it after
# defining command_of (the command of an item, its colons as spaces) and
# $out (where hyperfine.log goes).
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
