#!/usr/bin/env python3
"""Writes the package of the ZIP install benchmark: 2,000 deflated files totalling 200 MiB in
the top folder "Quorlin_V1.5.0", the launch program "Quorlin_V1.5.0/Quorlin_V1.5.0.exe" among
them.

    make_bench_zip.py OUT.zip

File sizes vary from 4 KiB to about 200 KiB, and their content mixes incompressible bytes with
repetitive text, about 2:1 overall, much like the programs and libraries of a real release.
The same seed gives the same archive; an existing OUT.zip made by this very script is kept.
"""

import hashlib
import os
import random
import sys
import zipfile

FILES = 2000
TOTAL = 200 << 20
TOP = "Quorlin_V1.5.0"


def sizes(rng):
    weights = [rng.uniform(0.02, 1.0) for _ in range(FILES)]
    scale = TOTAL / sum(weights)
    out = [max(4096, int(w * scale)) for w in weights]
    out[-1] += TOTAL - sum(out)
    return out


def content(rng, size):
    text = b"".join(b"entry %08d = value %08x;\n" % (i, rng.getrandbits(16)) for i in range(64))
    out = bytearray()
    while len(out) < size:
        out += rng.randbytes(2048)
        out += text[: 2048]
    return bytes(out[:size])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    stamp = path + ".stamp"
    digest = hashlib.sha256(open(__file__, "rb").read()).hexdigest()
    if os.path.exists(path) and os.path.exists(stamp) and open(stamp).read() == digest:
        return
    rng = random.Random(20261216)
    with zipfile.ZipFile(path + ".partial", "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for index, size in enumerate(sizes(rng)):
            if index == 0:
                name = TOP + "/Quorlin_V1.5.0.exe"
                data = b"MZ" + content(rng, size - 2)
            else:
                name = "%s/lib%d/file%04d.bin" % (TOP, index % 20, index)
                data = content(rng, size)
            archive.writestr(name, data)
    os.replace(path + ".partial", path)
    with open(stamp, "w") as f:
        f.write(digest)


if __name__ == "__main__":
    main()
