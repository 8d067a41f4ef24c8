#!/usr/bin/env python3
"""Prints every element of an XML file in document order, one a line: its
tag, then its attributes sorted by name as name=repr(value). The outside
check of the sync plan compares this with what the plan should hold."""
import sys
import xml.etree.ElementTree as ET

for element in ET.parse(sys.argv[1]).getroot().iter():
    attributes = " ".join("%s=%r" % (k, v) for k, v in sorted(element.attrib.items()))
    print((element.tag + " " + attributes).rstrip())
