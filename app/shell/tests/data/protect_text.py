#!/usr/bin/python3
# Prints the protected form of a text as the settings keep it (base64 of the platform's data-protection
# blob: "KVDP\x01", a 12-byte nonce, AES-256-GCM of the UTF-16LE text with the magic as associated data,
# its 16-byte tag), made with the user's key file, so a test can write a protected password beforehand.
# Arguments: key_file text
import base64, os, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

key_file, text = sys.argv[1], sys.argv[2]
with open(key_file, "rb") as f:
    key = f.read()
assert len(key) == 32
magic = b"KVDP\x01"
nonce = os.urandom(12)
sealed = AESGCM(key).encrypt(nonce, text.encode("utf-16-le"), magic)
print(base64.b64encode(magic + nonce + sealed).decode())
