"""Writes a zip archive described as JSON on stdin to the path given as argument.

Entries are written in order with Python's zipfile, then the fields a hostile archive
lies about are patched in both the local header and the central directory:

{"entries": [{"name": "libx.so", "data": "<base64>", "kind": "file|dir|symlink",
              "mode": 420, "deflate": true,
              "declared_size": 123, "crc": 456, "flags": 1}],
 "cut_tail": 10, "append": "<base64>"}
"""
import base64
import io
import json
import struct
import sys
import zipfile

TYPE_BITS = {"file": 0o100000, "dir": 0o040000, "symlink": 0o120000}
MSDOS_DIRECTORY = 0x10
UNIX_HOST = 3

# Offsets of the patched fields: (local header, central directory header).
CRC = (14, 16)
UNCOMPRESSED_SIZE = (22, 24)
FLAGS = (6, 8)


def central_offsets(data):
    end = data.rfind(b"PK\x05\x06")
    count, _size, offset = struct.unpack_from("<HII", data, end + 10)
    offsets = []
    pos = offset
    for _ in range(count):
        offsets.append(pos)
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, pos + 28)
        pos += 46 + name_len + extra_len + comment_len
    return offsets


def patch(data, local, central, field, fmt, value):
    struct.pack_into(fmt, data, local + field[0], value)
    struct.pack_into(fmt, data, central + field[1], value)


def main():
    spec = json.load(sys.stdin)
    buffer = io.BytesIO()
    infos = []
    with zipfile.ZipFile(buffer, "w") as archive:
        for entry in spec["entries"]:
            info = zipfile.ZipInfo(entry["name"], date_time=(2024, 1, 1, 0, 0, 0))
            kind = entry.get("kind", "file")
            info.create_system = UNIX_HOST
            info.external_attr = (TYPE_BITS[kind] | entry.get("mode", 0o644)) << 16
            if kind == "dir":
                info.external_attr |= MSDOS_DIRECTORY
            deflate = entry.get("deflate", True) and kind == "file"
            info.compress_type = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
            archive.writestr(info, base64.b64decode(entry.get("data", "")))
            infos.append(info)
    data = bytearray(buffer.getvalue())
    for entry, info, central in zip(spec["entries"], infos, central_offsets(data)):
        local = info.header_offset
        if "declared_size" in entry:
            patch(data, local, central, UNCOMPRESSED_SIZE, "<I", entry["declared_size"])
        if "crc" in entry:
            patch(data, local, central, CRC, "<I", entry["crc"])
        if "flags" in entry:
            patch(data, local, central, FLAGS, "<H", entry["flags"])
    if spec.get("cut_tail"):
        del data[-spec["cut_tail"]:]
    data += base64.b64decode(spec.get("append", ""))
    with open(sys.argv[1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
