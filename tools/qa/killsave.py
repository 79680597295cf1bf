import sys,os,subprocess,shutil,math,time,random; sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen import make_pair
OLD=os.environ.get("QA_OLD", "/work/wt/old/build/release/src/app/quorvel-batch"); NEW=os.environ.get("QA_NEW", "/work/wt/qa2/build/release/src/app/quorvel-batch")
p,d=make_pair([dict(name="x",lo=0,hi=1,center=0,deg=3,pts=400000)],lambda x:math.sin(7*x))
t="/tmp/qa/ks"
def put(files):
    shutil.rmtree(t,ignore_errors=True); os.makedirs(t)
    for k,v in files.items(): open(t+"/"+k,"wb").write(v)
def state(): return {f:open(t+"/"+f,"rb").read() for f in sorted(os.listdir(t))}
random.seed(5); nd=0; seen={}
for i in range(50):
    put({"p":p,"p.dat":d})
    writer=random.choice([OLD,NEW])
    pr=subprocess.Popen([writer,"--save",t+"/p"],stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL)
    time.sleep(random.uniform(0.05,0.35)); pr.kill(); pr.wait()
    st=state()
    for args in (["{P}/p"],["--save","{P}/p"]):
        res=[]
        for b in (OLD,NEW):
            put(st); r=subprocess.run([b]+[a.replace("{P}",t) for a in args],capture_output=True)
            res.append((r.returncode,r.stdout,r.stderr,state()))
        if res[0]!=res[1]:
            nd+=1; print("DIFF",i,args,[(x[0],x[2][:200],{k:len(v) for k,v in x[3].items()}) for x in res])
    seen[tuple((k,len(v)) for k,v in st.items())]=res[0][2][:160]
print("diffs",nd)
for k,v in seen.items(): print(k,v)
