import sys,os,subprocess,shutil,math; sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen import make_pair
OLD=os.environ.get("QA_OLD", "/work/wt/old/build/release/src/app/quorvel-batch"); NEW=os.environ.get("QA_NEW", "/work/wt/qa2/build/release/src/app/quorvel-batch")
for N in [1000,2000,2500,2700]:
    p,d=make_pair([dict(name="x",lo=0,hi=1,center=0,deg=3,pts=N)],lambda x:math.sin(7*x))
    res=[]
    for b in [OLD,NEW]:
        for f in os.listdir("/tmp/qa/mnt"): os.remove("/tmp/qa/mnt/"+f)
        open("/tmp/qa/mnt/p","wb").write(p); open("/tmp/qa/mnt/p.dat","wb").write(d)
        r=subprocess.run([b,"--save","/tmp/qa/mnt/p"],capture_output=True)
        files={f:open("/tmp/qa/mnt/"+f,"rb").read() for f in sorted(os.listdir("/tmp/qa/mnt"))}
        r2=subprocess.run([b,"/tmp/qa/mnt/p"],capture_output=True)
        res.append((r.returncode,r.stderr,{k:len(v) for k,v in files.items()},files,r2.returncode,r2.stderr))
    print(N,len(d),"same" if res[0]==res[1] else "DIFF")
    for x in res: print("  ",x[0],x[1][:200],x[2],x[4],x[5][:200])
