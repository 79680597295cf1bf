import os
import sys, re, random; sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bases import bases
from diff import compare
cnt=[0,0]
def case(name,p,d,opts=([],)):
    for o in opts:
        files={"p":p} if p is not None else {}
        if d is not None: files["p.dat"]=d
        diffs,_,_=compare(name,files,["{P}/p"]+list(o)); cnt[0]+=1; cnt[1]+=bool(diffs)
both=([],["--save"])
for k in ["one_res","two_res","three_res","four_res","uneven_res","two","single","neg0_res"]:
    p,d=bases[k]
    for eolname,eol in [("lf",b"\n"),("cr",b"\r"),("crcr",b"\r\r\n"),("lfcr",b"\n\r"),("mixed",None)]:
        if eol is None:
            f=lambda t: b"".join(l+(b"\r\n",b"\n",b"\r")[i%3] for i,l in enumerate(t.split(b"\r\n")[:-1]))
        else:
            f=lambda t,eol=eol: t.replace(b"\r\n",eol)
        case(k+"_"+eolname,f(p),f(d),both)
    # blank lines
    case(k+"_blank",p.replace(b"\r\n",b"\r\n\r\n"),d.replace(b"\r\n",b"\r\n\r\n"),both)
    case(k+"_blank_tabs",p.replace(b"\r\n",b"\r\n \t \r\n"),d.replace(b"\r\n",b"\t\r\n"),both)
    # fields several to a line
    case(k+"_oneline",p.replace(b"\r\n",b","),d.replace(b"\r\n",b","),both)
    case(k+"_oneline2",p,d.replace(b" \r\n",b",",200)+b"",both)
    case(k+"_pairs",p,re.sub(rb"( \S+ )\r\n( ?\S+ )\r\n",rb"\1,\2\r\n",d),both)
    case(k+"_noeol_end",p.rstrip(b"\r\n"),d.rstrip(b"\r\n"),both)
    # D exponents and odd number forms
    case(k+"_D",p,re.sub(rb"(\d)E([+-])",rb"\1D\2",d).replace(b" 0 ",b" 0D0 "),both)
    case(k+"_exp",p,re.sub(rb" (\d+)\.(\d+) ",rb" \1\2e-%d "%1,d),both)
    case(k+"_plus",p,d.replace(b"\r\n ",b"\r\n+"),both)
    case(k+"_quoted",p,re.sub(rb"\r\n ?(-?[0-9.E+-]+) ",rb'\r\n"\1"',d),both)
    case(k+"_lead0",p,d.replace(b" .",b" 0.").replace(b"-.",b"-0."),both)
    case(k+"_spaces_in",p,d.replace(b"5",b"5 "),both)
    case(k+"_tabs",p,d.replace(b" ",b"\t"),both)
    case(k+"_trailing_garbage",p+b"junk\r\n",d+b"more,stuff\r\n",both)
    case(k+"_nan",p,d.replace(b" 0 ",b"NaN",1),both)
    case(k+"_inf",p,d.replace(b" 0 ",b"Infinity",1),both)
    case(k+"_1e400",p,d.replace(b" 0 ",b" 1e400 ",1),both)
    case(k+"_max",p,d.replace(b" 0 ",b" 1.79769313486232E+308 ",1),both)
    case(k+"_hex",p,d.replace(b" 0 ",b" 0x10 ",1),both)
    case(k+"_subn",p,d.replace(b" 0 ",b" 4e-320 ",1),both)
    case(k+"_longdig",p,d.replace(b" 0 ",b" 0."+b"1"*1100+b" ",1),both)
    case(k+"_longdig2",p,d.replace(b" 0 ",b" "+b"1"*30+b" ",1),both)
    case(k+"_empty_field",p,d.replace(b" 0 \r\n",b",",1),both)
    case(k+"_lower",p.lower(),d.lower(),both)
    case(k+"_nodat",p,None,both); case(k+"_noprob",None,d,both)
    case(k+"_emptydat",p,b"",both); case(k+"_emptyp",b"",d,both)
    # truncations
    for i in range(0,len(d),max(1,len(d)//150)):
        case(k+"_trd%d"%i,p,d[:i])
    for i in range(0,len(p),max(1,len(p)//60)):
        case(k+"_trp%d"%i,p[:i],d)
print("cases",cnt)
