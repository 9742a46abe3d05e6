# Plot of a Tavrin power scan. The caller sets `dat` to the data file: one line per
# channel, "MHz level smoothed", then " 1" on each band's quietest channel and another
# " 1" on the best channel of all. Draws on whatever terminal is set; in a window it
# waits until the user closes the window.

if (!exists("dat")) dat = "tavrin-pwr.dat"

set title "Tavrin power scan: RF level received on each FM channel\n(lower is quieter; the best channel is the one chosen for transmitting)"
set xlabel "Frequency (MHz)"
set ylabel "RF level (transmitter units)"
set xrange [87.3:108.2]
set yrange [0:*]
set offsets 0, 0, graph 0.1, 0
set xtics 88, 2
set mxtics 4
set grid xtics ytics linecolor "gray85"
set key outside below horizontal
set style textbox opaque noborder

# The five bands that each get a quietest channel: 41 channels of 0.1 MHz from 87.5 MHz.
do for [b=0:4] {
    if (b > 0) {
        set arrow from 87.45 + 4.1 * b, graph 0 to 87.45 + 4.1 * b, graph 1 nohead linecolor "orange"
    }
    set label sprintf("band %d", b + 1) at 89.5 + 4.1 * b, graph 0.97 center textcolor "orange"
}

# The marker columns 4 and 5 are there only on marked lines.
marker(col) = valid(col) ? column(col) : 0

# Count the data lines first: before the first scan the file is missing or empty, and
# a plot of nothing would end gnuplot with an error instead of saying so.
$one_point << EOD
0 0
EOD
rows = 0
set table $discard
plot dat using (rows = rows + 1, $1):2 with table, $one_point with table
unset table

if (rows == 0) {
    set yrange [0:255]
    set label sprintf("No power scan data in %s\nRun a power scan first.", dat) at graph 0.5, graph 0.5 center noenhanced
    plot NaN notitle
} else {
    plot dat using 1:2 with lines linecolor "gray60" title "received level", \
         dat using 1:3 with lines linewidth 2 linecolor "blue" title "smoothed level", \
         dat using 1:(marker(4) == 1 ? $3 : NaN) with points pointtype 9 pointsize 1.5 linecolor "dark-green" title "quietest channel of its band", \
         dat using 1:(marker(4) == 1 && marker(5) != 1 ? $3 : NaN):(sprintf("%.2f", $1)) with labels offset 0, -1.2 textcolor "dark-green" notitle, \
         dat using 1:(marker(5) == 1 ? $3 : NaN) with points pointtype 7 pointsize 2.5 linecolor "red" title "best channel", \
         dat using 1:(marker(5) == 1 ? $3 : NaN):(sprintf("best: %.2f MHz", $1)) with labels boxed offset 0, 1.6 textcolor "red" font ",12" notitle
}

# A window stays until the user closes it; a file terminal is finished here.
if (strstrt(" x11 qt wxt aqua windows ", " " . GPVAL_TERM . " ") > 0) {
    pause mouse close
}
