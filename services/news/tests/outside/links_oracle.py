"""The links "extract-url" should take from HTML files, by Python's own
HTML parser, under the extraction script's rules.

Usage: links_oracle.py TAG ATTR LIST_FILE OUT_FILE

For each path of LIST_FILE (one a line) writes "FILE <path>" and then one
line per link, in page order: the value of the first ATTR attribute of each
TAG start tag, with only &amp; &lt; &gt; &quot; decoded, made its first
quoted part when it holds a quote, empty ones dropped, and a link equal to
the one taken before it (ASCII case ignored) dropped. Line feeds, carriage
returns and backslashes are written as \\n, \\r and \\\\.
"""
import html.parser
import re
import sys

FOUR = {"&amp;": "&", "&lt;": "<", "&gt;": ">", "&quot;": '"'}
# Left to right, each entity replaced where it starts: no entity is the
# start of another, so one pass of the pattern decodes as a scan would.
FOUR_PATTERN = re.compile("|".join(re.escape(entity) for entity in FOUR))


def decode_four(value):
    if "&" not in value:
        return value
    return FOUR_PATTERN.sub(lambda m: FOUR[m.group(0)], value)


# The parser decodes every reference in attribute values; the script's
# rules decode four only, so the raw value comes through instead.
html.parser.unescape = lambda value: value

# The line and column the parser keeps serve only getpos(), which nothing
# here asks; counting the lines of every piece was a quarter of the run.
html.parser.HTMLParser.updatepos = lambda self, i, j: j


ASCII_FOLD = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")


def ascii_fold(text):
    return text.translate(ASCII_FOLD)


def first_quoted(link):
    at = [i for i in (link.find("'"), link.find('"')) if i >= 0]
    if not at:
        return link
    q = min(at)
    end = link.find(link[q], q + 1)
    return link[q + 1:] if end < 0 else link[q + 1:end]


class Links(html.parser.HTMLParser):
    def __init__(self, tag, attr):
        super().__init__(convert_charrefs=False)
        self.tag, self.attr, self.links, self.last = tag, attr, [], ""

    def handle_starttag(self, tag, attrs):
        if tag != self.tag:
            return
        values = [v for k, v in attrs if k == self.attr]
        link = decode_four(values[0] or "") if values else ""
        link = first_quoted(link)
        if not link:
            return
        if self.last and ascii_fold(self.last) == ascii_fold(link):
            return
        self.last = link
        self.links.append(link)

    handle_startendtag = handle_starttag


def escaped(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")


tag, attr, list_file, out_file = sys.argv[1:5]
with open(list_file) as paths, open(out_file, "w", encoding="utf-8", errors="surrogatepass") as out:
    for path in paths.read().splitlines():
        with open(path, encoding="utf-8", errors="replace") as f:
            page = f.read()
        parser = Links(tag.lower(), attr.lower())
        parser.feed(page)
        parser.close()
        out.write("FILE %s\n" % path)
        for link in parser.links:
            out.write(escaped(link) + "\n")
