# The sysstats feed for a status bar, one output per line: each figure with
# a level of its own (normal, warning, critical), memory in GiB, no
# temperature where there is no sensor, and one last output when the feed
# ends, with sysstats' error line. It reads raw lines with sysstats'
# standard error in the pipe, and names its bar:
#   sysstats 2s 2>&1 | env --default-signal=PIPE jq --unbuffered -nRc --arg bar BAR -f sysstats.jq
#   waybar     a custom module (return-type json): every figure, coloured by
#              its level with Pango markup, the levels in the class list; with
#              --arg figure cpu|memory|temperature|disk one figure alone, its
#              level as the class and its value as the percentage
#   i3blocks   a block (format=json, markup=pango), each figure coloured
#   polybar    a line with polybar's colour tags (run jq with -r, not -c)
# Bars run their commands with sh -c; Waybar ignores SIGPIPE, and what it
# starts inherits that: without env --default-signal=PIPE, jq would go on
# after the bar has gone, and keep sysstats running with it.
def thresholds: {cpu: [80, 95], memory: [80, 95], temperature: [80, 95], disk: [90, 97]};   # warning, critical
# Markup with single quotes: i3blocks 1.4 cuts a block's text at an escaped
# double quote.
def colours: {
    waybar: {warning: "<span background='#a85d00'>", critical: "<span background='#c01c28' foreground='#ffffff'>", end: "</span>"},
    i3blocks: {warning: "<span foreground='#FFB86C'>", critical: "<span foreground='#FF5555'>", end: "</span>"},
    polybar: {warning: "%{F#FFB86C}", critical: "%{F#FF5555}", end: "%{F-}"}
};

def level($figure; $value):
    thresholds[$figure] as [$warn, $critical]
    | if $value == null then "normal"
      elif $value >= $critical then "critical"
      elif $value >= $warn then "warning"
      else "normal" end;
# One decimal, as sysstats writes its figures.
def tenths: . * 10 | round | "\(. / 10 | floor).\(. % 10)";
# mem is in millions of the kernel's kB (KiB): shown in GiB, as Waybar's
# memory module does.
def gib: tonumber * 1000000 / 1048576 | tenths;

# The figures of one stats line. The temperature is 0 only where no sensor
# was found (no running CPU is at 0 °C): then it is left out of the bar.
def figures:
    [{name: "cpu", value: (.cpu | tonumber), text: "CPU \(.cpu)%", tooltip: "CPU busy: \(.cpu) %"},
     if .cputemp == "0" then
         {name: "temperature", value: null, text: "", tooltip: "CPU temperature: no sensor"}
     else
         {name: "temperature", value: (.cputemp | tonumber), text: "\(.cputemp)°C", tooltip: "CPU temperature: \(.cputemp) °C"}
     end,
     {name: "memory", value: (.memper | tonumber), text: "mem \(.memper)%",
      tooltip: "Memory in use: \(.mem | gib) GiB (\(.memper) %)"},
     {name: "disk", value: (.diskper | tonumber), text: "disk \(.diskper)%", tooltip: "Space in use on /: \(.diskper) %"}]
    | map(. + {level: level(.name; .value)});

# The figures on one line, each in the colours of its level.
def coloured_text($bar):
    map(select(.text != "") | if .level == "normal" then .text else colours[$bar][.level] + .text + colours[$bar].end end)
    | join("  ");

def waybar_module:
    figures as $figures
    | if $ARGS.named.figure then
          ($figures | map(select(.name == $ARGS.named.figure))[0])
          | {text, tooltip, class: .level, percentage: (.value // 0 | floor)}
      else
          ($figures | map(.level) | if index("critical") then "critical" elif index("warning") then "warning" else "normal" end) as $worst
          | {text: ($figures | coloured_text("waybar")),
             tooltip: ($figures | map(.tooltip) | join("\n")),
             class: ([$worst] + ($figures | map(select(.level != "normal") | "\(.name)-\(.level)"))),
             percentage: (.cpu | tonumber | floor)}
      end;

def bar_output($bar):
    if $bar == "waybar" then waybar_module
    elif $bar == "i3blocks" then {full_text: (figures | coloured_text("i3blocks"))}
    else figures | coloured_text("polybar") end;

def stopped($bar; $why):
    "sysstats stopped\(if $why then " (\($why))" else "" end)" as $text
    | if $bar == "waybar" then
          {text: "sysstats stopped", class: "stopped",
           tooltip: "The sysstats feed has ended\(if $why then ": \($why)" else "" end).\nWaybar starts it again after its restart-interval."}
      elif $bar == "i3blocks" then {full_text: $text, color: "#FF5555"}
      else "%{F#FF5555}\($text)%{F-}" end;

# What is asked for is checked at once (jq 1.6's try, below, would also take
# an error raised for a line, and drop every line without a word).
$ARGS.named.bar as $bar
| if (colours | has($bar // "") | not) then error("--arg bar: waybar, i3blocks or polybar")
  elif $ARGS.named.figure and (thresholds | has($ARGS.named.figure) | not) then error("--arg figure: cpu, memory, temperature or disk")
  else . end
| foreach ((inputs | {line: .}), {end: true}) as $event ({why: null};
    if $event.end then .out = stopped($bar; .why)
    else ($event.line | try fromjson catch null) as $stats
        | if ($stats | type) == "object" then .out = ($stats | bar_output($bar))
          elif ($event.line | startswith("error: ")) then .why = $event.line | .out = null
          else .out = null end
    end;
    .out // empty)
