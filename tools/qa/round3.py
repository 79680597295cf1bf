import os
import sys, re, random; sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen import make_pair
from diff import compare
import math
random.seed(int(sys.argv[1]) if len(sys.argv)>1 else 1)
cnt=[0,0]
def case(name,p,d,opts=([],)):
    for o in opts:
        files={"p":p,"p.dat":d}
        diffs,_,_=compare(name,files,["{P}/p"]+list(o)); cnt[0]+=1; cnt[1]+=bool(diffs)
N=300000
p,d=make_pair([dict(name="x",lo=0,hi=1,center=0,deg=3,pts=N)],lambda x:math.sin(7*x))
p2,d2=make_pair([dict(name="x",lo=0,hi=1,center=0,deg=2,pts=599),dict(name="y",lo=0,hi=2,center=1,deg=2,pts=499)],lambda x,y:x*y+math.cos(y))
lines=d.split(b"\r\n")
def withline(lines,i,s):
    l=list(lines); l[i]=s; return b"\r\n".join(l)
both=([],["--save"])
case("big",p,d,both); case("big2",p2,d2,both)
for eol in [b"\n",b"\r",b"\n\r"]:
    case("big_eol%r"%eol,p.replace(b"\r\n",eol),d.replace(b"\r\n",eol),both)
    case("big2_eol%r"%eol,p2.replace(b"\r\n",eol),d2.replace(b"\r\n",eol))
case("big_oneline",p,d.replace(b"\r\n",b","),both)
case("big_commas",p,d.replace(b" \r\n",b",").replace(b",,",b"\r\n"),both)
ll=b"\r\n".join(lines[:4])+b"\r\n"+b",".join(lines[4:200000])+b"\r\n"+b"\r\n".join(lines[200000:])
case("big_longline",p,ll,both)
subs=[b"+0.5",b"1D-3",b'"0.25"',b"NaN",b"Infinity",b"abc",b"1e400",b"",b" 1 2 ",b"\"x",b"1.79769313486232E+308",b"0x1",b" - 1",b".",b"1e",b"#TRUE#",b" 0.5\t",b"\t-0.5"]
positions=[5,6,7,100,1000,N//3,N//2,N+4,N+5,N+6,N+100,2*N//1+4,2*N+5, 2*N+6,len(lines)-3,len(lines)-2]
for s in subs:
    for i in positions:
        if i < len(lines): case("big_sub%r@%d"%(s,i),p,withline(lines,i,s))
# several faults
for t in range(20):
    l=list(lines)
    for _ in range(random.randint(1,5)):
        i=random.randrange(4,len(l)-1); l[i]=random.choice(subs)
    case("big_multi%d"%t,p,b"\r\n".join(l))
# truncations near block sizes
for off in [65536-3,65536,65537,131072,131073,131072+65536,262144,500000,1000000,len(d)-1,len(d)-2,len(d)-3,len(d)//2]:
    for delta in [-1,0,1]:
        o=off+delta
        if 0<o<len(d): case("big_trunc%d"%o,p,d[:o])
# CR-only truncated and LF odd
dcr=d.replace(b"\r\n",b"\r")
for o in [65535,65536,131071,131072,len(dcr)-1,len(dcr)-2]:
    case("bigcr_trunc%d"%o,p.replace(b"\r\n",b"\r"),dcr[:o])
# random byte mutations
for t in range(60):
    b=bytearray(d)
    for _ in range(random.randint(1,3)):
        i=random.randrange(len(b)); b[i]=random.choice(b"0123456789.,-+eEdD \r\n\"\t#x")
    case("big_mut%d"%t,p,bytes(b))
print("cases",cnt)
