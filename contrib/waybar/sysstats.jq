# One line of sysstats as a Waybar custom module (return-type json): the
# figures in the text, each with its name in the tooltip, and a class for
# style.css when the CPU runs hot or the disk fills up.
def warn_temp: 80;     def critical_temp: 95;    # °C
def warn_disk: 90;     def critical_disk: 97;    # % of / in use
(.cputemp | tonumber) as $temp
| (.diskper | tonumber) as $disk
| {
    text: "CPU \(.cpu)%  \(.cputemp)°C  mem \(.memper)%  disk \(.diskper)%",
    tooltip: "CPU busy: \(.cpu) %\nCPU temperature: \(.cputemp) °C\nMemory in use: \(.mem) million kB (\(.memper) %)\nSpace in use on /: \(.diskper) %",
    class: (if $temp >= critical_temp or $disk >= critical_disk then "critical"
            elif $temp >= warn_temp or $disk >= warn_disk then "warning"
            else "normal" end),
    percentage: (.cpu | tonumber | floor)
  }
