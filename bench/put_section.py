#!/usr/bin/env python3
"""Puts a section (its first line a "## " heading) at the end of bench/RESULTS.md, in place
of the section of the same heading that an earlier run wrote.

    bench/put_section.py RESULTS SECTION
"""
import sys

path, section = sys.argv[1], sys.argv[2].strip('\n')
heading = section.split('\n', 1)[0]
if not heading.startswith('## '):
    sys.exit(f'{sys.argv[0]}: the section must begin with a "## " heading')
text = open(path).read()
start = text.find('\n' + heading + '\n')
if start >= 0:
    end = text.find('\n## ', start + 1)
    text = text[:start] + (text[end:] if end >= 0 else '\n')
open(path, 'w').write(text.rstrip('\n') + '\n\n' + section + '\n')
