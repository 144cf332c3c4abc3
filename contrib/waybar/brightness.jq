# The answer of `brightness get` (a percentage, or -1) as a Waybar custom
# module (return-type json); $connector names the display.
if . < 0 then
    {text: "?", tooltip: "\($connector): no answer; brightness-doctor \($connector) says why",
     class: "unavailable", percentage: 0}
else
    {text: "\(.)%", tooltip: "\($connector): \(.) %\nscroll: ±5 %, click: 100 %, right click: 30 %",
     class: "normal", percentage: .}
end
