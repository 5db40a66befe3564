#!/usr/bin/env python3
"""Turns a manual page written as plain text (NAME.1.txt) into roff for man(1).

The text format, one rule per kind of line:
  first line        NAME SECTION One-line summary   (.TH and the NAME section)
  = TITLE           a section heading (.SH)
  - TERM            a tagged paragraph: TERM in bold, the indented lines after
                    it are its text (.TP)
  | text            a line shown as typed (examples, synopsis), in no-fill mode
  (blank)           a new paragraph
  anything else     running text
Called by the build (man/CMakeLists.txt): text_to_man.py IN OUT.
"""
import sys


def escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def convert(lines):
    name, section, summary = lines[0].split(" ", 2)
    out = ['.TH %s %s' % (name.upper(), section), '.SH NAME', '%s \\- %s' % (name, escape(summary))]
    verbatim = False
    for line in lines[1:]:
        is_verbatim = line.startswith("| ") or line == "|"
        if verbatim and not is_verbatim:
            out.append(".fi")
            verbatim = False
        if line.startswith("= "):
            out.append(".SH " + escape(line[2:].upper()))
        elif line.startswith("- "):
            out += [".TP", ".B " + escape(line[2:])]
        elif is_verbatim:
            if not verbatim:
                out.append(".nf")
                verbatim = True
            out.append(escape(line[2:]))
        elif not line.strip():
            out.append(".PP")
        else:
            out.append(escape(line.strip()))
    if verbatim:
        out.append(".fi")
    # A paragraph break just before a heading or a tagged paragraph says nothing.
    tidy = [l for i, l in enumerate(out)
            if not (l == ".PP" and (i + 1 == len(out) or out[i + 1].startswith((".SH", ".TP", ".PP"))))]
    return "\n".join(tidy) + "\n"


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        lines = f.read().splitlines()
    with open(target, "w", encoding="utf-8") as f:
        f.write(convert(lines))


if __name__ == "__main__":
    main()
