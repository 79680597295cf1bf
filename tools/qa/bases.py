import sys, os, subprocess, shutil, math
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen import *
OLD=os.environ.get("QA_OLD", "/work/wt/old/build/release/src/app/quorvel-batch")
def saved(p,d):
    t="/tmp/qa/base_tmp"; shutil.rmtree(t,ignore_errors=True); os.makedirs(t)
    open(t+"/p","wb").write(p); open(t+"/p.dat","wb").write(d)
    r=subprocess.run([OLD,"--save",t+"/p"],capture_output=True)
    return open(t+"/p","rb").read(), open(t+"/p.dat","rb").read(), r.returncode
V=lambda name,lo,hi,deg,pts,**k: dict(name=name,lo=lo,hi=hi,center=k.pop('center',0),deg=deg,pts=pts,**k)
bases={}
bases['one']=make_pair([V("x",-5,5,1,2)],lambda x:x*x)
bases['one_b']=make_pair([V("x",0,1,3,9,center="*")],lambda x:math.exp(x))
bases['two']=make_pair([V("x",0,2,3,8),V("y",-1.5,1.5,2,6)],lambda x,y:math.exp(-x)*math.cos(y))
bases['three']=make_pair([V("a",0,1,2,4),V("b",1,2,1,3,power=False),V("c",-1,1,2,5)],lambda a,b,c:a+b*b+math.sin(c))
bases['four']=make_pair([V("a",0,1,1,2),V("b",0,1,1,2),V("c",0,1,2,3),V("d",0,6.283185307179586,2,4,period=6.283185307179586,power=False)],lambda a,b,c,d:a*b+c+math.cos(d))
bases['single']=make_pair([V("x",0,1,2,5),V("y",3,3,0,0)],lambda x,y:x*x+y)
bases['uneven']=make_pair([V("x",0,1,2,4,spaced=False,values=[0,0.1,0.3,0.7,1])],lambda x:1/(1+x))
bases['singular']=make_pair([V("x",0,1,5,2)],lambda x:x)
bases['tiny']=make_pair([V("x",1e-300,3e-300,1,2)],lambda x:x*1e300)
bases['big']=make_pair([V("x",-1e300,1e300,1,4)],lambda x:x)
bases['neg0']=make_pair([V("x",-1,1,2,4)],lambda x:-0.0 if x==0 else x**3)
withres={}
for k,(p,d) in list(bases.items()):
    rp,rd,rc=saved(p,d)
    if rc==0: withres[k+"_res"]=(rp,rd)
bases.update(withres)
