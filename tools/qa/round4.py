import os
import sys, re, random; sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bases import bases
from diff import compare
random.seed(7)
cnt=[0,0]
def case(name,p,d,opts=([],["--save"])):
    for o in opts:
        diffs,_,_=compare(name,{"p":p,"p.dat":d},["{P}/p"]+list(o),timeout=30); cnt[0]+=1; cnt[1]+=bool(diffs)
vals=[b" 4 ",b"-1",b" 3.5 ",b" 0.5 ",b" 1.5 ",b" 2.5 ",b"1e9",b"2147483647",b"2147483648",b"-2147483649",b"1e30",b"abc",b'"1"',b"#TRUE#",b"",b" 1D0 ",b"+1",b"NaN",b"Infinity",b" 100000000 ",b" 99999 ",b" 46341 "]
for k in ["one_res","two_res","two","three_res","four_res","single"]:
    p,d=bases[k]
    pl=p.split(b"\r\n"); dl=d.split(b"\r\n")
    for i in range(min(len(pl)-1,8)):
        for v in vals:
            l=list(pl); l[i]=v; case(k+"_p%d=%r"%(i,v),b"\r\n".join(l),d)
    for i in range(min(len(dl)-1,10)):
        for v in vals:
            l=list(dl); l[i]=v; case(k+"_d%d=%r"%(i,v),p,b"\r\n".join(l))
    # field mutations in problem var lines
    for t in range(80):
        l=list(pl); i=random.randrange(1,len(l)-1)
        f=l[i].split(b",")
        j=random.randrange(len(f)); f[j]=random.choice(vals+[b'"*"',b"*",b'"a""b"',b'"unterminated',b'"x" y',b"3abc",b"#FALSE#",b"#true#",b"TRUE"])
        l[i]=b",".join(f); case(k+"_pf%d"%t,b"\r\n".join(l),d)
print("cases",cnt)
