#!/usr/bin/python3
# Reads a draft (.eml) with Python's email parser and prints one JSON line of what it holds.
import email, email.policy, hashlib, json, sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)
parts = []
for part in msg.iter_parts():
    payload = part.get_payload(decode=True) or b""
    parts.append({
        "type": part.get_content_type(),
        "filename": part.get_filename(),
        "sha256": hashlib.sha256(payload).hexdigest(),
        "text": payload.decode(part.get_content_charset() or "ascii", "replace")
        if part.get_content_maintype() == "text" else None,
    })
print(json.dumps({
    "unsent": str(msg["X-Unsent"]),
    "to": str(msg["To"]),
    "cc": str(msg["Cc"]),
    "bcc": str(msg["Bcc"]),
    "subject": str(msg["Subject"]),
    "date_ok": msg["Date"] is not None and msg["Date"].datetime is not None,
    "defects": len(msg.defects) + sum(len(p.defects) for p in msg.walk()),
    "multipart": msg.get_content_type(),
    "parts": parts,
}, ensure_ascii=False))
