var head = 0; for (var i = 0; i < 60000; i++) { var n = new Object(); n.next = head; head = n; } head = 0;
var keep = 0; for (var j = 0; j < 40000; j++) { var m = new Object(); m.next = keep; keep = m; }
