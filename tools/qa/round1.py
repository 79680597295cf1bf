import os
import sys; sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bases import bases
from diff import compare
import os
EX=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
ex=open(EX+"/decay.qvl","rb").read(), open(EX+"/decay.qvl.dat","rb").read()
bases['decay']=ex
nvars={}
for k,(p,d) in bases.items():
    nvars[k]=int(float(p.split(b"\r\n")[0]))+1
opts=[[],["--save"],["--export","c"],["--export","fortran","-o","{P}/fit.f90"],["--details"],["--details","--json"],["--scan"],["--scan","2","--json"],
      ["--residuals","{P}/r.csv"],["--eval-file","{P}/pts.csv"],["--plot","{P}/o.svg"],["--save","--details"]]
total=0;nd=0
for k,(p,d) in bases.items():
    n=nvars[k]
    files={"p":p,"p.dat":d,"pts.csv":("\n".join(",".join(str(0.1*i+j) for j in range(n)) for i in range(4))+"\n").encode()}
    o2=opts+[["--eval"]+["0.5"]*n,["--eval"]+["7"]*n,["--eval"]+["x"]*n,["--eval"]+["0.5"]*(n+1),["--save","--eval"]+["1"]*n]
    for o in o2:
        args=["{P}/p"]+o if o[:1]!=["--save"] else ["--save","{P}/p"]+o[1:]
        diffs,_,_=compare(k,files,args); total+=1; nd+=bool(diffs)
print("total",total,"diff",nd)
