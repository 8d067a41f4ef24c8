o = new Object(); o.p = new Date(99, 0); eval("var q = o.p.getFullYear();"); for (;;) q++;
