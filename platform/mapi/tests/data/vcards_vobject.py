# The (address, name) list of vCard files as Python's vobject reads them: FN and the preferred EMAIL (the
# lowest PREF=n, "pref" in TYPE counting as 1, the first address when none is marked), one line a card.
import quopri
import sys

import vobject


def decoded(line):
    value = line.value
    if any(v.upper() == 'QUOTED-PRINTABLE' for v in line.params.get('ENCODING', [])):
        value = quopri.decodestring(value.encode('ascii')).decode('utf-8')
    return value.strip()


def preference(line):
    best = None
    for v in line.params.get('PREF', []):
        if v.isdigit() and int(v) >= 1:
            best = int(v) if best is None else min(best, int(v))
    for t in line.params.get('TYPE', []):
        if any(p.strip().lower() == 'pref' for p in t.split(',')):
            best = 1 if best is None else min(best, 1)
    for key in line.singletonparams:
        if key.upper() == 'PREF':
            best = 1 if best is None else min(best, 1)
    return best


for path in sys.argv[1:]:
    with open(path, encoding='utf-8', newline='') as f:
        for card in vobject.readComponents(f.read()):
            name = decoded(card.fn) if hasattr(card, 'fn') else ''
            mails = [m for m in card.contents.get('email', []) if decoded(m)]
            if not name or not mails:
                continue
            chosen, rank = mails[0], None
            for m in mails:
                p = preference(m)
                if p is not None and (rank is None or p < rank):
                    chosen, rank = m, p
            print(decoded(chosen) + '\t' + name)
