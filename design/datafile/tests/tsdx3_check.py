#!/usr/bin/env python3
"""An independent check of a binary data file (.tsdx3) against the text data
log it was converted from.

It reads the compound file with olefile, decodes every stream to its last
byte by the archive's byte conventions (counts, texts, class and object
tags, dates) and the field lists of the record classes, and compares what it
decoded with the records that the text log describes: the record tree, the
record ids and numbers, every value, the record formats, the variables, the
levels, the contents entry and the version record.

usage: tsdx3_check.py FILE.tsdx3 LOG.txt
Prints "ok: N records, M formats, V variables" and exits 0, or prints what
differs and exits 1.
"""
import struct
import sys

import olefile

ROOT_STREAMS = ["stream_version", "stream_interface", "stream_index", "stream_levels",
                "stream_annotations", "stream_variables", "stream_recordformat"]


class Bad(Exception):
    pass


def require(condition, what):
    if not condition:
        raise Bad(what)


class Archive:
    """One stream, read from its first byte; classes and objects share one
    numbering that starts at 1."""

    def __init__(self, name, data):
        self.name = name
        self.data = data
        self.pos = 0
        self.table = [None]  # index 0 is the null reference

    def take(self, n):
        require(self.pos + n <= len(self.data),
                "%s: %d bytes wanted at offset %d, the stream has %d" % (self.name, n, self.pos, len(self.data)))
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def byte(self):
        return self.take(1)[0]

    def word(self):
        return struct.unpack("<H", self.take(2))[0]

    def dword(self):
        return struct.unpack("<I", self.take(4))[0]

    def long(self):
        return struct.unpack("<i", self.take(4))[0]

    def double(self):
        return struct.unpack("<d", self.take(8))[0]

    def date(self):
        return (self.long(), self.double())

    def guid(self):
        return self.take(16)

    def count(self):
        n = self.word()
        if n != 0xFFFF:
            return n
        n = self.dword()
        require(n >= 0xFFFF, "%s: count %d written in the long form" % (self.name, n))
        return n

    def text(self):
        at = self.pos
        require(self.take(3) == b"\xff\xfe\xff", "%s: text at %d lacks the UTF-16 marker" % (self.name, at))
        n = self.byte()
        if n == 0xFF:
            n = self.word()
            if n == 0xFFFF:
                n = self.dword()
                require(n >= 0xFFFE, "%s: text length %d written in the longest form" % (self.name, n))
            else:
                require(n != 0xFFFE, "%s: text length word FFFE at %d" % (self.name, at))
                require(n >= 0xFF, "%s: text length %d written as a word" % (self.name, n))
        raw = self.take(2 * n)
        return raw.decode("utf-16-le", errors="surrogatepass")

    def texts(self):
        return [self.text() for _ in range(self.count())]

    def words(self):
        return [self.word() for _ in range(self.count())]

    def dwords(self):
        return [self.dword() for _ in range(self.count())]

    def reference(self, expected):
        """An object reference: null, a new class, or an object of a class
        already met. A reference to an object read before never occurs in
        this format."""
        tag = self.word()
        if tag == 0:
            return None
        if tag == 0xFFFF:
            schema = self.word()
            require(schema == 1, "%s: class schema %d" % (self.name, schema))
            length = self.word()
            name = self.take(length).decode("ascii")
            self.table.append(("class", name))
            cls = name
        elif tag == 0x7FFF:
            big = self.dword()
            require(big & 0x80000000, "%s: object %d referenced twice" % (self.name, big))
            number = big & 0x7FFFFFFF
            require(number >= 0x7FFF, "%s: class %d referenced in the long form" % (self.name, number))
            cls = self.class_number(number)
        elif tag & 0x8000:
            cls = self.class_number(tag & 0x7FFF)
        else:
            raise Bad("%s: object %d referenced twice" % (self.name, tag))
        require(cls in expected, "%s: a %s where %s belongs" % (self.name, cls, "/".join(expected)))
        self.table.append(("object", cls))
        return READERS[cls](self)

    def class_number(self, number):
        require(0 < number < len(self.table) and self.table[number][0] == "class",
                "%s: reference to class %d, which was not written" % (self.name, number))
        return self.table[number][1]

    def references(self, expected):
        return [self.reference(expected) for _ in range(self.count())]

    def end(self):
        require(self.pos == len(self.data),
                "%s: %d bytes left after the root object" % (self.name, len(self.data) - self.pos))


def read_record_fields(a, record):
    record["id"] = a.dword()
    record["number"] = a.dword()
    record["format"] = a.word()
    record["flags"] = a.word()
    record["values"] = a.references(["CDataValue"])
    has_children = a.dword()
    require(has_children in (0, 1), "%s: child flag %d" % (a.name, has_children))
    record["children"] = a.references(["CDataRecord"]) if has_children else None
    return record


def read_record(a):
    return read_record_fields(a, {"class": "CDataRecord"})


def read_session(a):
    s = {"class": "CDataRecordSession"}
    s["storage"] = a.dword()
    s["subject"] = a.dword()
    s["experiment"] = a.text()
    s["created"] = a.date()
    s["date2"] = a.date()
    s["date3"] = a.date()
    s["word1"] = a.word()
    s["word2"] = a.word()
    return read_record_fields(a, s)


def read_value(a):
    flags = a.word()
    if flags & 4:
        return {"flags": flags, "text": a.text()}
    return {"flags": flags, "dword": a.dword()}


def read_level(a):
    return {"name": a.text(), "level": a.dword(), "word": a.dword()}


def read_format(a):
    return {"id": a.word(), "reserved": a.word(), "level": a.dword(), "names": a.texts()}


def read_enum(a):
    return {"name": a.text(), "code": a.word()}


def read_variable(a):
    v = {"name": a.text(), "type": a.dword(), "word": a.dword(), "flags": a.word()}
    if v["type"] == 3:
        v["enum"] = {}
        for _ in range(a.count()):
            key = a.word()
            v["enum"][key] = a.reference(["CEnum"])
    v["levels"] = a.dwords()
    return v


def read_version(a):
    v = {"format": a.text(), "versions": [a.dword() for _ in range(5)],
         "date1": a.date(), "date2": a.date(), "session_date": a.date()}
    if v["versions"][2] > 0:
        v["words"] = [a.word() for _ in range(3)]
        v["dwords"] = [a.dword() for _ in range(3)]
    return v


def read_session_entry(a):
    return {"subject": a.dword(), "session": a.dword(), "experiment": a.text(), "index": a.dword(),
            "guid": a.guid()}


def read_annotation(a):
    n = {"time": a.date(), "text": a.text(), "word": a.word(), "kind": a.word(), "code": a.dword(),
         "tag": a.text(), "dword": a.dword(), "word2": a.word()}
    if n["kind"] in (8, 16):
        n["items"] = a.references(list(READERS))
    return n


def read_merge(a):
    return {"a": a.dword(), "b": a.dword(), "text": a.text()}


def read_interface(a):
    count = a.dword()
    return {"count": count, "names": a.texts(), "w1": a.words(), "w2": a.words(), "w3": a.words()}


def read_word_map(a, expected):
    out = {}
    for _ in range(a.count()):
        key = a.word()
        require(key not in out, "%s: key %d twice" % (a.name, key))
        out[key] = a.reference(expected)
    return out


def read_text_map(a, expected):
    out = {}
    for _ in range(a.count()):
        key = a.text()
        require(key not in out, "%s: key %r twice" % (a.name, key))
        out[key] = a.reference(expected)
    return out


READERS = {
    "CDataRecord": read_record,
    "CDataRecordSession": read_session,
    "CDataValue": read_value,
    "CLevelDescriptor": read_level,
    "CRecordFormatDescriptor": read_format,
    "CEnum": read_enum,
    "CVariableDescriptor": read_variable,
    "CVersionInfo": read_version,
    "CSession": read_session_entry,
    "CAnnotation": read_annotation,
    "CMergeInfo": read_merge,
    "CInterfaceInfo": read_interface,
    "CDataRecordList": lambda a: a.references(["CDataRecord", "CDataRecordSession"]),
    "CAnnotationsList": lambda a: a.references(["CAnnotation"]),
    "CContentsList": lambda a: a.references(["CSession"]),
    "CArrLevels": lambda a: a.references(["CLevelDescriptor"]),
    "CMapFormats": lambda a: read_word_map(a, ["CRecordFormatDescriptor"]),
    "CMapVariables": lambda a: read_text_map(a, ["CVariableDescriptor"]),
}


def decode(ole, path, root_class):
    a = Archive(path, ole.openstream(path).read())
    obj = READERS[root_class](a)
    a.end()
    return obj


def read_binary(name):
    require(olefile.isOleFile(name), "%s is not a compound file" % name)
    ole = olefile.OleFileIO(name)
    entries = sorted("/".join(e) for e in ole.listdir(streams=True, storages=True))
    expected = sorted(["1", "1/stream_data", "1/stream_annotations"] + ROOT_STREAMS)
    require(entries == expected, "storages and streams: %s" % entries)
    f = {
        "session": decode(ole, "1/stream_data", "CDataRecordSession"),
        "session_annotations": decode(ole, "1/stream_annotations", "CAnnotationsList"),
        "version": decode(ole, "stream_version", "CVersionInfo"),
        "interface_bytes": ole.openstream("stream_interface").read(),
        "interface": decode(ole, "stream_interface", "CInterfaceInfo"),
        "index": decode(ole, "stream_index", "CContentsList"),
        "levels": decode(ole, "stream_levels", "CArrLevels"),
        "annotations": decode(ole, "stream_annotations", "CAnnotationsList"),
        "variables": decode(ole, "stream_variables", "CMapVariables"),
        "formats": decode(ole, "stream_recordformat", "CMapFormats"),
    }
    ole.close()
    return f


# --- the text log -----------------------------------------------------------

def read_log_lines(name):
    raw = open(name, "rb").read()
    if raw.startswith(b"\xff\xfe"):
        text = raw[2:].decode("utf-16-le", errors="surrogatepass")
    elif raw.startswith(b"\xef\xbb\xbf"):
        text = raw[3:].decode("utf-8")
    else:
        text = raw.decode("utf-16-le", errors="surrogatepass")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [l[:-1] if l.endswith("\r") else l for l in lines]


def attribute(line):
    line = line.lstrip()
    colon = line.find(":")
    if colon < 0:
        return None
    return line[:colon], line[colon + 2:]


def parse_log(name):
    """The records the log describes: deeper frames stand before the frame
    that holds them, and the single level-1 frame comes last."""
    lines = read_log_lines(name)
    i = 0
    require(lines[0].strip() == "*** Header Start ***", "log: no header")
    level_names = {}
    i = 2
    for n in range(1, 11):
        name_line = lines[i].strip()
        require("LevelName:" in name_line, "log: level name line %d" % (i + 1))
        level_names[n] = name_line[10:].strip()
        i += 1
    # A marker counts only as a whole line, so that a value holding its
    # text never ends a block.
    while lines[i].strip() != "*** Header End ***":
        i += 1
    i += 1
    pending = {d: [] for d in range(1, 12)}
    frames_in_order = []
    session = None
    while i < len(lines):
        line = lines[i].strip()
        require(line.startswith("Level:"), "log line %d: %r where a frame belongs" % (i + 1, lines[i]))
        level = int(line[6:].strip())
        require(lines[i + 1].strip() == "*** LogFrame Start ***", "log line %d: no frame start" % (i + 2))
        i += 2
        attrs = []
        while lines[i].strip() != "*** LogFrame End ***":
            pair = attribute(lines[i])
            if pair is not None:
                attrs.append(pair)
            i += 1
        i += 1
        record = {"level": level, "attrs": attrs, "children": pending[level + 1]}
        pending[level + 1] = []
        frames_in_order.append(record)
        if level == 1:
            session = record
            break
        pending[level].append(record)
    require(session is not None, "log: no level-1 frame")
    return level_names, session, frames_in_order


# --- the comparison -----------------------------------------------------------

KEYS = {"experiment", "subject", "session"}


def leading_int(text):
    text = text.strip()
    digits = ""
    for c in text:
        if not c.isdigit():
            break
        digits += c
    return int(digits) if digits else 0


def compare(binary, log_name):
    level_names, session, frames_in_order = parse_log(log_name)
    s = binary["session"]
    formats = binary["formats"]
    variables = binary["variables"]
    attrs = {k.lower(): v for k, v in session["attrs"] if k.lower() in KEYS}
    experiment = attrs["experiment"]
    subject = leading_int(attrs["subject"])
    session_number = leading_int(attrs["session"])

    require(s["storage"] == 1, "session storage number %d" % s["storage"])
    require(s["subject"] == subject, "subject %d, log %d" % (s["subject"], subject))
    require(s["experiment"] == experiment, "experiment %r, log %r" % (s["experiment"], experiment))
    require(s["created"][0] == 0, "creation date status %d" % s["created"][0])
    seconds = s["created"][1] * 86400.0
    require(abs(seconds - round(seconds)) < 1e-3, "creation date not in whole seconds")
    for d in ("date2", "date3"):
        require(s[d] == (0, 0.0), "session %s %r" % (d, s[d]))
    require(s["word1"] == 0 and s["word2"] == 0, "session words")

    # The record tree, numbered in the order the reader makes records: a
    # record before its children.
    next_id = [1]
    seen_variables = {}

    def check(record, expected, number, level):
        where = "record %d (level %d)" % (next_id[0], level)
        require(record["id"] == next_id[0], "%s: id %d" % (where, record["id"]))
        next_id[0] += 1
        require(record["number"] == number, "%s: number %d, expected %d" % (where, record["number"], number))
        require(record["flags"] == 0, "%s: flags %d" % (where, record["flags"]))
        pairs = [(k, v) for k, v in expected["attrs"] if level > 1 or k.lower() not in KEYS]
        fmt = formats.get(record["format"])
        require(fmt is not None, "%s: format %d is not in the file" % (where, record["format"]))
        require(fmt["level"] == level, "%s: format of level %d" % (where, fmt["level"]))
        require([n.lower() for n in fmt["names"]] == [k.lower() for k, _ in pairs],
                "%s: format names %r, log %r" % (where, fmt["names"], [k for k, _ in pairs]))
        require(len(record["values"]) == len(pairs), "%s: %d values, log %d" % (where, len(record["values"]), len(pairs)))
        for value, (k, v) in zip(record["values"], pairs):
            require(value is not None and value["flags"] == 4, "%s: %s is not a text value" % (where, k))
            require(value["text"] == v, "%s: %s = %r, log %r" % (where, k, value["text"], v))
        require((record["children"] is None) == (len(expected["children"]) == 0),
                "%s: a child list without children, or children without one" % where)
        children = record["children"] or []
        require(len(children) == len(expected["children"]),
                "%s: %d children, log %d" % (where, len(children), len(expected["children"])))
        for n, (child, want) in enumerate(zip(children, expected["children"]), 1):
            require(child["class"] == "CDataRecord", "%s: child of class %s" % (where, child["class"]))
            check(child, want, n, level + 1)

    check(s, session, session_number, 1)
    records = next_id[0] - 1

    # Variables: every name logged in a stored frame, under its lower-case
    # name, spelled as first stored (frames are stored in log order), with
    # the levels it occurs at.
    for frame in frames_in_order:
        for k, _ in frame["attrs"]:
            if frame["level"] == 1 and k.lower() in KEYS:
                continue
            entry = seen_variables.setdefault(k.lower(), {"name": k, "levels": set()})
            entry["levels"].add(frame["level"])
    require(sorted(variables) == sorted(seen_variables),
            "variables %r, log %r" % (sorted(variables), sorted(seen_variables)))
    for key, want in seen_variables.items():
        v = variables[key]
        require(v["name"] == want["name"], "variable %s spelled %r, first logged %r" % (key, v["name"], want["name"]))
        require(v["type"] == 2 and v["word"] == 0 and v["flags"] == 3, "variable %s: %r" % (key, v))
        levels = [1 if n + 1 in want["levels"] else 0 for n in range(10)]
        require(v["levels"] == levels, "variable %s levels %r, log %r" % (key, v["levels"], levels))

    # Formats: ids 1, 2, ... each its own key, no two of the same shape.
    require(sorted(formats) == list(range(1, len(formats) + 1)), "format ids %r" % sorted(formats))
    shapes = set()
    for key, fmt in formats.items():
        require(fmt["id"] == key and fmt["reserved"] == 0, "format %d: %r" % (key, fmt))
        shape = (fmt["level"], tuple(n.lower() for n in fmt["names"]))
        require(shape not in shapes, "format %d repeats a shape" % key)
        shapes.add(shape)

    # Levels: one descriptor per level from 2 to the deepest record.
    deepest = max([f["level"] for f in frames_in_order] + [1])
    require(len(binary["levels"]) == deepest - 1, "%d level descriptors, deepest level %d" %
            (len(binary["levels"]), deepest))
    for n, d in enumerate(binary["levels"], 2):
        require(d == {"name": level_names[n], "level": n, "word": 0}, "level %d: %r" % (n, d))

    index = binary["index"]
    require(len(index) == 1, "%d contents entries" % len(index))
    e = index[0]
    require((e["subject"], e["session"], e["experiment"], e["index"]) ==
            (subject, session_number, experiment, 1), "contents entry %r" % e)
    require(e["guid"] != b"\0" * 16, "contents entry without a GUID")

    v = binary["version"]
    require(v["format"] == "Zvk Data File" and v["versions"] == [1, 0, 2, 1, 0], "version %r" % v)
    require(v["date1"] == (0, 0.0) and v["date2"] == (0, 0.0), "version dates %r" % v)
    require(v["session_date"] == s["created"], "version session date %r" % (v["session_date"],))
    require(v["words"] == [3, 3, 3] and v["dwords"] == [1, 1, 1], "version words %r" % v)

    require(binary["interface_bytes"] == b"\0" * 12, "interface %r" % binary["interface_bytes"])
    require(binary["annotations"] == [] and binary["session_annotations"] == [], "annotations")
    return records, len(formats), len(variables)


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-4])
        return 64
    try:
        records, formats, variables = compare(read_binary(sys.argv[1]), sys.argv[2])
    except Bad as e:
        print("differs: %s" % e)
        return 1
    print("ok: %d records, %d formats, %d variables" % (records, formats, variables))
    return 0


if __name__ == "__main__":
    sys.exit(main())
