import os
import sys; sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from diff import compare
from bases import bases
cnt=[0,0]
def case(name,files,args):
    diffs,_,_=compare(name,files,args); cnt[0]+=1; cnt[1]+=bool(diffs)
csv1=b"x,f\n0,1\n0.5,2\n1,4\n1.5,7\n"
csv2=b"x,y,f\n"+b"".join(b"%g,%g,%g\n"%(x/2,y,x*x+y) for x in range(5) for y in range(3))
mat=b",0,1,2\n0,1,2,3\n1,2,3,4\n2,5,6,7\n"
csvs={"c1":csv1,"c2":csv2,"mat":mat,"c1crlf":csv1.replace(b"\n",b"\r\n"),"c1cr":csv1.replace(b"\n",b"\r"),
      "c1q":b'"x","f"\n"0","1"\n"0.5","2"\n"1","4"\n',"c1semi":csv1.replace(b",",b";"),"c1bad":b"x,f\n0,1\n0.5,abc\n1,4\n",
      "c1ragged":b"x,f\n0,1\n0.5\n1,4\n","c1noheader":b"0,1\n0.5,2\n1,4\n","c1dup":b"x,f\n0,1\n0,2\n1,4\n","empty":b"","c1blank":b"x,f\n\n0,1\n\n0.5,2\n1,4\n\n",
      "c2miss":csv2.replace(b"1,1,2\n",b""),"c1D":b"x,f\n0,1D0\n0.5,2\n1,4\n"}
for k,c in csvs.items():
    for deg in ["1","2","1,1","9","-1","x"]:
        for extra in [[],["--save","{P}/out"],["--centers","*"],["--names","a,b"],["--eval","0.3"],["--save","{P}/out","--residuals","{P}/r.csv"]]:
            case(k,{"in.csv":c},["--import","{P}/in.csv","--degrees",deg]+extra)
for k in ["two_res","one_res","three_res"]:
    p,d=bases[k]
    for f in ["x*2","Exp(-x)*Sin(y)","1/0","Sqr(-1)","x+","", "a+b+c","Log(0)"]:
        case(k,{"p":p,"p.dat":d},["{P}/p","--formula",f])
        case(k,{"p":p,"p.dat":d},["--save","{P}/p","--formula",f])
    for pts in [b"0.5,0.5,0.5\n",b"abc\n",b"",b"1\n2\n",b"0.5;0.5\n",b"1e999,0,0\n"]:
        case(k,{"p":p,"p.dat":d,"e.csv":pts},["{P}/p","--eval-file","{P}/e.csv"])
for args in [["--help"],["--version"],[],["--save"],["--eval"],["{P}/nope"],["{P}/p","--bogus"],["{P}/p","--eval","1","--export","c"],["{P}/p","--export","cobol"],["--","{P}/p"],["{P}/p","{P}/q"],["{P}/p","--scan","x"],["{P}/p","--scan","--save"],["{P}/p","--plot","{P}/o.bmp"],["{P}/p","--plot","{P}/o.svg","--along","zz"],["{P}/p","--plot","{P}/o.svg","--at","y=99"],["{P}/p","--export","c","-o","{P}/nodir/f.h"],["{P}"]]:
    p,d=bases["two_res"]
    case("cli",{"p":p,"p.dat":d},args)
print("cases",cnt)
