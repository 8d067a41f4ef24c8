"""The feed grabber's outside check, the Python side.

  grabber_outside.py prepare FILES_DIR BASE_URL DOC_DIR TAG PAGE...
      copies the python3-doc pages into FILES_DIR (the last one re-encoded
      to ISO-8859-1 with a meta charset), and writes an Atom 1.0 and an RSS
      2.0 feed by feedgenerator (atom-TAG.xml, rss2-TAG.xml) whose items
      link to them (BASE_URL + name + "?delay=10").
  grabber_outside.py compare DATA_FILE BEGIN END PAGE...
      extracts each page's text between the markers with html.parser and
      the text of each article of the grabber's data file; prints one line
      per page without a matching article, then "checked N".
"""
import html.parser
import os
import re
import sys


def write_feeds(files, base, tag, names):
    import feedgenerator
    for kind, cls in (("atom-%s.xml" % tag, feedgenerator.Atom1Feed),
                      ("rss2-%s.xml" % tag, feedgenerator.Rss201rev2Feed)):
        feed = cls(title="Outside check", link=base, description="Feed written by feedgenerator")
        for name in names:
            feed.add_item(title="Page " + name, link=base + name + "?delay=10",
                          description="About " + name)
        with open(os.path.join(files, kind), "w", encoding="utf-8") as f:
            feed.write(f, "utf-8")


class Text(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self.skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.skip += 1

    def handle_endtag(self, tag):
        if tag in ("script", "style") and self.skip:
            self.skip -= 1

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def text_of(markup):
    p = Text()
    p.feed(markup)
    p.close()
    return " ".join("".join(p.parts).split())


def main():
    if sys.argv[1] == "prepare":
        files, base, doc_dir, tag = sys.argv[2:6]
        names = sys.argv[6:]
        for i, name in enumerate(names):
            with open(os.path.join(doc_dir, name), "rb") as f:
                data = f.read()
            if i == len(names) - 1:
                text = data.decode("utf-8")
                text = text.replace('<meta charset="utf-8" />',
                    '<meta http-equiv="Content-Type" content="text/html; charset=ISO-8859-1">')
                data = text.encode("iso-8859-1", "xmlcharrefreplace")
            with open(os.path.join(files, name), "wb") as f:
                f.write(data)
        write_feeds(files, base, tag, names)
        return
    data_file, begin, end = sys.argv[2:5]
    with open(data_file, "rb") as f:
        data = f.read().decode("utf-16")
    articles = set()
    for m in re.finditer(r'<article content="raw-text">(.*?)</article>', data, re.S):
        articles.add(text_of(m.group(1)))
    checked = 0
    for page in sys.argv[5:]:
        raw = open(page, "rb").read()
        charset = "iso-8859-1" if b"charset=ISO-8859-1" in raw else "utf-8"
        text = raw.decode(charset)
        a = text.find(begin)
        b = text.find(end, a + len(begin))
        want = text_of(text[a + len(begin):b])
        checked += 1
        if want not in articles:
            print("no article for %s: %s" % (os.path.basename(page), want[:200]))
            close = [x for x in articles if x[:40] == want[:40]]
            for x in close:
                for i, (p, q) in enumerate(zip(want, x)):
                    if p != q:
                        print("  differs at %d: want %r got %r" % (i, want[max(0, i - 40):i + 40], x[max(0, i - 40):i + 40]))
                        break
    print("checked %d" % checked)


if __name__ == "__main__":
    main()
