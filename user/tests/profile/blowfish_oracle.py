"""Blowfish-CBC through Python's cryptography package (OpenSSL underneath),
the reference the payload cipher is checked against.

Each input line is "<enc|dec> <key hex> <iv hex> <data hex>"; each output line
is the raw CBC result in hex, without padding added or removed (the data is a
whole number of blocks)."""
import sys
import warnings

warnings.simplefilter("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    op, key, iv, data = (line.split(" ") + [""])[:4]
    cipher = Cipher(algorithms.Blowfish(bytes.fromhex(key)), modes.CBC(bytes.fromhex(iv)))
    worker = cipher.encryptor() if op == "enc" else cipher.decryptor()
    out = worker.update(bytes.fromhex(data)) + worker.finalize()
    print(out.hex())
