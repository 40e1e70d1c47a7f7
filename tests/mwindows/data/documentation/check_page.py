"""Walks a documentation page: every div closes, and no element comes from outside text."""
import sys
from html.parser import HTMLParser

ALLOWED = {"html", "head", "title", "body", "div", "h1", "h2", "h3", "h4", "h5", "h6", "p", "img", "span", "br", "ul", "li", "b", "i"}


class Walk(HTMLParser):
    def __init__(self):
        super().__init__()
        self.open_divs = 0
        self.problems = []

    def handle_starttag(self, tag, attrs):
        if tag not in ALLOWED:
            self.problems.append("unexpected element " + tag)
        if tag == "div":
            self.open_divs += 1

    def handle_endtag(self, tag):
        if tag == "div":
            self.open_divs -= 1
            if self.open_divs < 0:
                self.problems.append("a div closes that never opened")


walk = Walk()
with open(sys.argv[1], encoding="iso-8859-1") as page:
    walk.feed(page.read())
if walk.open_divs != 0:
    walk.problems.append("%d divs stay open" % walk.open_divs)
print("\n".join(walk.problems))
sys.exit(1 if walk.problems else 0)
