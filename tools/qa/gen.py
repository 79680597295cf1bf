import os
import itertools, math, random, subprocess, os
OLD=os.environ.get("QA_OLD", "/work/wt/old/build/release/src/app/quorvel-batch")
def pf(x):
    # print form: general number text ~15 sig digits
    s=("%.15G"%x)
    if "E" in s:
        m,e=s.split("E"); 
        if "." in m: m=m.rstrip("0").rstrip(".")
        s=m+"E"+("+" if int(e)>=0 else "-")+("%02d"%abs(int(e)))
    elif "." in s: s=s.rstrip("0").rstrip(".")
    if s.startswith("0."): s=s[1:]
    if s.startswith("-0."): s="-"+s[2:]
    return (" " if x>=0 else "")+s+" "
def make_pair(vars_, f, results=None, eol="\r\n"):
    # vars_: list of dict(name,lo,hi,center,power,period,deg,pts,spaced, values?)
    L=len(vars_)-1
    p=[pf(L)]
    for v in vars_:
        p.append('"%s",%s,%s,%s,%s,%s,%s'%(v['name'],v['lo'],v['hi'],v['center'],"#TRUE#" if v.get('power',True) else "#FALSE#",v.get('period',0),v['deg']))
    p.append("#FALSE#")
    d=[pf(L)]
    for v in vars_:
        d.append(pf(v['pts'])); d.append("#TRUE#" if v.get('spaced',True) else "#FALSE#")
    axes=[]
    for v in vars_:
        n=v['pts']
        vals=v.get('values') or [v['lo']+(v['hi']-v['lo'])*i/n if n else 0 for i in range(n+1)]
        axes.append(vals)
        if n: d+= [pf(x) for x in vals]
    for pt in itertools.product(*axes):
        d.append(pf(f(*pt)))
    return (eol.join(p)+eol).encode(), (eol.join(d)+eol).encode()
