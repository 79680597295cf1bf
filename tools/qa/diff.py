import os
#!/usr/bin/env python3
# differential runner: cases = list of (name, files{relpath:bytes}, args list with {P} placeholder dir)
import os, sys, subprocess, shutil, json, hashlib, re
# Exports carry the time they were written; two runs a second apart must still compare equal.
STAMP=re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")
OLD=os.environ.get("QA_OLD", "/work/wt/old/build/release/src/app/quorvel-batch")
NEW=os.environ.get("QA_NEW", "/work/wt/qa2/build/release/src/app/quorvel-batch")
def run(binary, files, args, tag, timeout=60):
    d=f"/tmp/qa/run_{tag}"
    shutil.rmtree(d, ignore_errors=True); os.makedirs(d)
    for rel,data in files.items():
        p=os.path.join(d,rel); os.makedirs(os.path.dirname(p),exist_ok=True)
        with open(p,'wb') as f: f.write(data)
    a=[x.replace("{P}",d) for x in args]
    try:
        r=subprocess.run([binary]+a,capture_output=True,timeout=timeout,cwd=d)
        rc,out,err=r.returncode,r.stdout,r.stderr
    except subprocess.TimeoutExpired:
        rc,out,err="TIMEOUT",b"",b""
    out=STAMP.sub(b"<time>",out.replace(d.encode(),b"{P}")); err=err.replace(d.encode(),b"{P}")
    res={}
    for root,_,fs in os.walk(d):
        for fn in fs:
            p=os.path.join(root,fn)
            res[os.path.relpath(p,d)]=STAMP.sub(b"<time>",open(p,'rb').read())
    return rc,out,err,res
def compare(name, files, args, verbose=True, timeout=60):
    o=run(OLD,files,args,"old",timeout); n=run(NEW,files,args,"new",timeout)
    diffs=[]
    for i,lab in enumerate(["rc","stdout","stderr","files"]):
        if o[i]!=n[i]: diffs.append(lab)
    if diffs and verbose:
        print(f"=== DIFF {name} args={args} : {diffs}")
        print(" old rc",o[0],"out",o[1][:300],"err",o[2][:300])
        print(" new rc",n[0],"out",n[1][:300],"err",n[2][:300])
        if "files" in diffs:
            for k in sorted(set(o[3])|set(n[3])):
                if o[3].get(k)!=n[3].get(k):
                    a=o[3].get(k); b=n[3].get(k)
                    print("  file",k,"old len",None if a is None else len(a),"new len",None if b is None else len(b))
                    if a and b:
                        i=next((j for j in range(min(len(a),len(b))) if a[j]!=b[j]),min(len(a),len(b)))
                        print("   first diff at",i,a[max(0,i-40):i+40],b[max(0,i-40):i+40])
    return diffs,o,n
