function clear() { return 'c'; } function Remove() { return 'R'; } var remove = 1; var Clear = 2;
var x = clear() + Remove() + remove + Clear; var o = new Object(); o.clear = 1; o['Clear'] = 2; var y = o['clear'] + o.Clear;
