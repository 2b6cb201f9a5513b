#!/usr/bin/env bash
# Turns bench/run.sh's samples (figure, program, value per line) into the
# results table: medians with min–max, our figure over each reference's,
# and each target with whether it is met.
# Ratios of figures near zero (memory growth) are left out.
#
#   bench/table.sh SAMPLES.tsv [BEFORE.tsv]
#
# With BEFORE.tsv (the samples of an earlier run, e.g. of the code before a
# change) two columns more: its median, and that over its own floor.
set -euo pipefail
before=${2:-/dev/null}

# key | label | unit | divisor (raw value / divisor = shown value) | floor
# (the reference this figure is divided by first: font, aimed or sound) | targets.
# A target is REF<=X (our median over REF's median, REF one of floor, bare,
# clocks), <=X (our median), max<=X (our largest run).
rows='startup|1. start-up: exec to first window mapped|ms|1|font|floor<=1.10 clocks<=0.25
drawn|1. (also) exec to first drawing in that window|ms|1|font|floor<=1.10
rss_idle|2. resident memory 10 s after start, idle|MB|976.5625|font|bare<=1.30 clocks<=0.75
rss_armed|2. (also) resident memory 10 s after an alarm is set an hour ahead|MB|976.5625||
rss_after|2. (also) resident memory once the player has gone after a melody|MB|976.5625||
player_gone|2. (also) "Стоп музыка" to the player gone|s|1||<=60
cpu_idle|3. CPU time while idle, main window shown|ms/min|1|aimed|floor<=1.5 bare<=1.3
vcsw_idle|3. voluntary context switches while idle, main window shown|1/s|1|aimed|floor<=1.5
cpu_idle_compact|3. CPU time while idle, compact clock shown|ms/min|1|aimed|floor<=1.5
vcsw_idle_compact|3. voluntary context switches while idle, compact clock shown|1/s|1|aimed|floor<=1.5
redraw_idle|3. (also) each second drawn after its start, main window shown (median of a round)|ms|1|aimed|<=20
redraw_max_idle|3. (also) each second drawn after its start, main window shown (latest of a round)|ms|1|aimed|<=20
redraw_idle_compact|3. (also) each second drawn after its start, compact clock shown (median of a round)|ms|1|aimed|<=20
redraw_max_idle_compact|3. (also) each second drawn after its start, compact clock shown (latest of a round)|ms|1|aimed|<=20
tts_first_wav|4. time to sound, WAV, first play|ms|1|sound|floor<=1.5
tts_later_wav|4. time to sound, WAV, later play|ms|1|sound|floor<=1.25
tts_first_mp3|4. time to sound, MP3, first play|ms|1|sound|floor<=1.5
tts_later_mp3|4. time to sound, MP3, later play|ms|1|sound|floor<=1.25
tts_first_wma|4. time to sound, WMA, first play|ms|1|sound|floor<=1.5
tts_later_wma|4. time to sound, WMA, later play|ms|1|sound|floor<=1.25
tts_first_mid|4. time to sound, MIDI, first play|ms|1|sound|floor<=1.5
tts_later_mid|4. time to sound, MIDI, later play|ms|1|sound|floor<=1.25 <=25
call_longest|4. (also) the longest SetMelodyFile or StopMelody call, any format|ms|1000||max<=50
rss_play_wav|5. resident memory while WAV plays|MB|976.5625||
rss_play_mp3|5. resident memory while MP3 plays|MB|976.5625||<=50
rss_play_wma|5. resident memory while WMA plays|MB|976.5625||
rss_play_mid|5. resident memory while MIDI plays|MB|976.5625||
rss_player_wav|5. (player alone) resident memory while WAV plays|MB|976.5625|sound|
rss_player_mp3|5. (player alone) resident memory while MP3 plays|MB|976.5625|sound|
rss_player_wma|5. (player alone) resident memory while WMA plays|MB|976.5625|sound|
rss_player_mid|5. (player alone) resident memory while MIDI plays|MB|976.5625|sound|
rss_growth_mid|5. (player alone) memory after the 10th MIDI play less after the 1st|MB|976.5625|sound|<=5
e2e_wav|6. alarm second to first sound, WAV|ms|1|sound|<=25 max<=50
e2e_mp3|6. alarm second to first sound, MP3|ms|1|sound|<=25 max<=50
e2e_wma|6. alarm second to first sound, WMA|ms|1|sound|<=25 max<=50
e2e_mid|6. alarm second to first sound, MIDI|ms|1|sound|<=25 max<=50
e2e_warm_wav|6. (floor alone) made ready a second ahead: second to first sound, WAV|ms|1|sound|
e2e_warm_mp3|6. (floor alone) made ready a second ahead: second to first sound, MP3|ms|1|sound|
e2e_warm_wma|6. (floor alone) made ready a second ahead: second to first sound, WMA|ms|1|sound|
e2e_warm_mid|6. (floor alone) made ready a second ahead: second to first sound, MIDI|ms|1|sound|
e2e_preroll_wav|6. (floor alone) prerolled, then played: PLAYING to first sound, WAV|ms|1|sound|
e2e_preroll_mp3|6. (floor alone) prerolled, then played: PLAYING to first sound, MP3|ms|1|sound|
e2e_preroll_wma|6. (floor alone) prerolled, then played: PLAYING to first sound, WMA|ms|1|sound|
e2e_preroll_mid|6. (floor alone) prerolled, then played: PLAYING to first sound, MIDI|ms|1|sound|
e2e_watch_wav|6. (traced) alarm second to melody opened, WAV|ms|1||
e2e_sound_wav|6. (traced) melody opened to first sound, WAV|ms|1||
e2e_watch_mp3|6. (traced) alarm second to melody opened, MP3|ms|1||
e2e_sound_mp3|6. (traced) melody opened to first sound, MP3|ms|1||
e2e_watch_wma|6. (traced) alarm second to melody opened, WMA|ms|1||
e2e_sound_wma|6. (traced) melody opened to first sound, WMA|ms|1||
e2e_watch_mid|6. (traced) alarm second to melody opened, MIDI|ms|1||
e2e_sound_mid|6. (traced) melody opened to first sound, MIDI|ms|1||'

awk -F'\t' -v rows="$rows" '
function sortvals(a, n,    i, j, t) {
    for (i = 2; i <= n; i++) {
        t = a[i]
        for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]
        a[j + 1] = t
    }
}
function stats(key, who,    n, a, i) {
    n = count[key, who]
    if (n == 0) { med = ""; return 0 }
    for (i = 1; i <= n; i++) a[i] = val[key, who, i]
    sortvals(a, n)
    med = (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    lo = a[1]; hi = a[n]
    return n
}
function num(x) {
    if (x >= 100) return sprintf("%.0f", x)
    if (x >= 10) return sprintf("%.1f", x)
    return sprintf("%.2f", x)
}
function cell(key, who, div) {
    if (!stats(key, who)) return "–"
    return sprintf("%s (%s–%s)", num(med / div), num(lo / div), num(hi / div))
}
FNR == 1 { file++ }
{ if (file == 2) count_any_before = 1; who = (file == 1 ? "" : "before_") $2; n = ++count[$1, who]; val[$1, who, n] = $3 + 0 }
function ratiocell(who) { return ratio[who] == "" ? "–" : sprintf("%.2f", ratio[who]) }
END {
    withBefore = count_any_before
    printf "| figure | Тикалон: median (min–max) | runs | floor | Тикалон / floor | bare Qt | Тикалон / bare Qt | GNOME Clocks | Тикалон / GNOME Clocks | target | met |%s\n", withBefore ? " before: median | before / its floor |" : ""
    printf "|---|---|---|---|---|---|---|---|---|---|---|%s\n", withBefore ? "---|---|" : ""
    name["floor"] = "floor"; name["bare"] = "bare Qt"; name["clocks"] = "GNOME Clocks"
    nrows = split(rows, lines, "\n")
    for (r = 1; r <= nrows; r++) {
        split(lines[r], f, "|")
        key = f[1]; label = f[2]; unit = f[3]; div = f[4]; floor = f[5]; targets = f[6]
        # A row of a reference alone ("floor alone") has no figure of ours.
        if (!stats(key, "ours") && !(floor != "" && stats(key, floor))) continue
        runs = stats(key, "ours"); ours_med = med; ours_hi = hi
        subject["floor"] = floor; subject["bare"] = "bare"; subject["clocks"] = "clocks"
        ratio["floor"] = ratio["bare"] = ratio["clocks"] = ""
        for (w = 1; w <= 3; w++) {
            who = (w == 1) ? "floor" : (w == 2) ? "bare" : "clocks"
            if (runs && subject[who] != "" && stats(key, subject[who]) && med > 0 && key !~ /_growth_/) ratio[who] = ours_med / med
        }
        met = ""; shown = ""
        nt = split(targets, t, " ")
        for (k = 1; k <= nt; k++) {
            ok = ""
            if (t[k] ~ /^(floor|bare|clocks)<=/) {
                split(t[k], p, "<="); limit = p[2] + 0
                if (ratio[p[1]] != "") ok = (ratio[p[1]] <= limit) ? "yes" : "NO"
                shown = shown sprintf("%s≤ %s × %s", shown == "" ? "" : "; ", p[2], p[1] == "floor" ? floor " floor" : name[p[1]])
            } else if (t[k] ~ /^max<=/) {
                limit = substr(t[k], 6) + 0
                ok = (ours_hi / div <= limit) ? "yes" : "NO"
                shown = shown sprintf("%smax ≤ %s", shown == "" ? "" : "; ", limit)
            } else if (t[k] ~ /^<=/) {
                limit = substr(t[k], 3) + 0
                ok = (ours_med / div <= limit) ? "yes" : "NO"
                shown = shown sprintf("%s≤ %s", shown == "" ? "" : "; ", limit)
            } else if (t[k] ~ /^</) {
                limit = substr(t[k], 2) + 0
                ok = (ours_med / div < limit) ? "yes" : "NO"
                shown = shown sprintf("%smedian < %s", shown == "" ? "" : "; ", limit)
            }
            if (ok != "") met = met (met == "" ? "" : ", ") ok
        }
        extra = ""
        if (withBefore) {
            b = "–"; br = "–"
            if (stats(key, "before_ours")) {
                b = num(med / div); bmed = med
                if (floor != "" && key !~ /_growth_/ && stats(key, "before_" floor) && med > 0) br = sprintf("%.2f", bmed / med)
            }
            extra = sprintf(" %s | %s |", b, br)
        }
        printf "| %s, %s | %s | %d | %s | %s | %s | %s | %s | %s | %s | %s |%s\n", label, unit, cell(key, "ours", div), runs,
            floor == "" ? "–" : floor ": " cell(key, floor, div), ratiocell("floor"),
            cell(key, "bare", div), ratiocell("bare"), cell(key, "clocks", div), ratiocell("clocks"),
            shown == "" ? "–" : shown, met == "" ? "–" : met, extra
    }
}' "$1" "$before"
