#!/usr/bin/env python3
# Writes the three dial and slider design texts of the skin (design INI
# format): python3 make_designs.py resources/designs
#
# The texts are the sources the pack carries and the renderer draws; this
# script holds their geometry (radii, arcs as cubic Bezier paths, the handle)
# so that a change of size stays consistent. Change it here and run it again.
import math
import sys
def f(v): 
    s=('%.3f'%v).rstrip('0').rstrip('.')
    return '0' if s=='-0' else s
def pt(cx,cy,r,t):  # t turns clockwise from the bottom, y down
    a=2*math.pi*t
    return (cx - r*math.sin(a), cy + r*math.cos(a))
def arc(cx,cy,r,t0,t1,first):
    # cubic segments of at most a quarter turn
    n=max(1,int(math.ceil(abs(t1-t0)/0.125)))
    out=[]
    p=pt(cx,cy,r,t0)
    if first: out.append('M %s %s'%(f(p[0]),f(p[1])))
    else: out.append('L %s %s'%(f(p[0]),f(p[1])))
    for i in range(n):
        a0=t0+(t1-t0)*i/n; a1=t0+(t1-t0)*(i+1)/n
        da=2*math.pi*(a1-a0)
        k=4/3*math.tan(da/4)*r
        p0=pt(cx,cy,r,a0); p3=pt(cx,cy,r,a1)
        # tangent of point(t) wrt angle: d/da (-sin a, cos a) = (-cos a, -sin a)
        A0=2*math.pi*a0; A1=2*math.pi*a1
        c1=(p0[0]-k*math.cos(A0), p0[1]-k*math.sin(A0))
        c2=(p3[0]+k*math.cos(A1), p3[1]+k*math.sin(A1))
        out.append('C %s %s %s %s %s %s'%(f(c1[0]),f(c1[1]),f(c2[0]),f(c2[1]),f(p3[0]),f(p3[1])))
    return out
def capsule_arc(cx,cy,r0,r1,t0,t1, ox, oy):
    # annular sector with round ends; coordinates relative to the node box origin (ox, oy)
    cx-=ox; cy-=oy
    rm=(r0+r1)/2; hw=(r1-r0)/2
    p=[]
    p+=arc(cx,cy,r1,t0,t1,True)
    # round end at t1: semicircle around the centre-line point, from outer to inner
    e=pt(cx,cy,rm,t1)
    # the cap: a half turn around e; start direction outward
    A=2*math.pi*t1
    out_dir=(-math.sin(A), math.cos(A))  # radial unit vector
    # semicircle from e+hw*out to e-hw*out going through the forward (increasing t) side
    fwd=(-math.cos(A), -math.sin(A))
    k=4/3*math.tan(math.pi/8)*hw
    s0=(e[0]+hw*out_dir[0], e[1]+hw*out_dir[1])
    m=(e[0]+hw*fwd[0], e[1]+hw*fwd[1])
    s1=(e[0]-hw*out_dir[0], e[1]-hw*out_dir[1])
    p.append('C %s %s %s %s %s %s'%(f(s0[0]+k*fwd[0]),f(s0[1]+k*fwd[1]),f(m[0]+k*out_dir[0]),f(m[1]+k*out_dir[1]),f(m[0]),f(m[1])))
    p.append('C %s %s %s %s %s %s'%(f(m[0]-k*out_dir[0]),f(m[1]-k*out_dir[1]),f(s1[0]+k*fwd[0]),f(s1[1]+k*fwd[1]),f(s1[0]),f(s1[1])))
    inner=arc(cx,cy,r0,t1,t0,False)
    p+=inner[1:] if False else inner
    e=pt(cx,cy,rm,t0)
    A=2*math.pi*t0
    out_dir=(-math.sin(A), math.cos(A))
    back=(math.cos(A), math.sin(A))
    s0=(e[0]-hw*out_dir[0], e[1]-hw*out_dir[1])
    m=(e[0]+hw*back[0], e[1]+hw*back[1])
    s1=(e[0]+hw*out_dir[0], e[1]+hw*out_dir[1])
    p.append('C %s %s %s %s %s %s'%(f(s0[0]+k*back[0]),f(s0[1]+k*back[1]),f(m[0]-k*out_dir[0]),f(m[1]-k*out_dir[1]),f(m[0]),f(m[1])))
    p.append('C %s %s %s %s %s %s'%(f(m[0]+k*out_dir[0]),f(m[1]+k*out_dir[1]),f(s1[0]+k*back[0]),f(s1[1]+k*back[1]),f(s1[0]),f(s1[1])))
    p.append('Z')
    return ' '.join(p)
def rounded_rect(x,y,w,h,r):
    k=r*(1-4/3*math.tan(math.pi/8))
    return ' '.join([
      'M %s %s'%(f(x+r),f(y)), 'L %s %s'%(f(x+w-r),f(y)),
      'C %s %s %s %s %s %s'%(f(x+w-k),f(y),f(x+w),f(y+k),f(x+w),f(y+r)),
      'L %s %s'%(f(x+w),f(y+h-r)),
      'C %s %s %s %s %s %s'%(f(x+w),f(y+h-k),f(x+w-k),f(y+h),f(x+w-r),f(y+h)),
      'L %s %s'%(f(x+r),f(y+h)),
      'C %s %s %s %s %s %s'%(f(x+k),f(y+h),f(x),f(y+h-k),f(x),f(y+h-r)),
      'L %s %s'%(f(x),f(y+r)),
      'C %s %s %s %s %s %s'%(f(x),f(y+k),f(x+k),f(y),f(x+r),f(y)),'Z'])

def node(title, typ, x, y, w, h, extra):
    s='[%d]\ntype=%s\nopacity=1\nabsoluteTransform00=1\nabsoluteTransform01=0\nabsoluteTransform02=%s\nabsoluteTransform10=0\nabsoluteTransform11=1\nabsoluteTransform12=%s\nwidth=%s\nheight=%s\n'%(title,typ,f(x),y if isinstance(y,str) else f(y),f(w),f(h))
    return s+extra+'\n'

def dial(name, W, H, cx, cy, knobR, faceR, trackR0, trackR1, bedR0, bedR1, modR0, modR1, ptr0, ptr1, ptrW, dotR, modDotR, shadowY, shadowBlur):
    out=[]
    out.append('; The %s dial: %d x %d design units, its centre at (%s, %s) (the frame is\n'
               '; drawn 0.9 units lower, so the centre lands on the middle of the image). The\n'
               '; value track and the modulation ring take their colours from AUTO_GRADIENT\n'
               '; through an angular gradient that starts at the bottom and runs clockwise,\n'
               '; as AUTO_ROTATION turns the pointer; the track covers 0.1 to 0.9 of a turn.\n'
               '; The main layer shows the knob and the value, the modulation layer a thin\n'
               '; outer ring. Arcs are cubic Bezier paths in their node boxes.\n\n' % (name, W, H, f(cx), f(cy)))
    out.append(node(1,'FRAME',0,0,W,H,'name=AutoExportGroup\nchildren=2,30'))
    out.append('; --- Main layer\n')
    out.append(node(2,'GROUP',0,0,W,H,'visible=$AUTO_MAIN_LAYER\nchildren=3,4,5,6,7'))
    bx=cx-bedR1; by=cy-bedR1
    out.append('; The dark bed under the value track.\n'+node(3,'VECTOR',bx,by,2*bedR1,2*bedR1,'vectorPath=%s\nfills=21\neffects=41'%capsule_arc(cx,cy,bedR0,bedR1,0.1,0.9,bx,by)))
    tx=cx-trackR1; ty=cy-trackR1
    out.append('; The value track.\n'+node(4,'VECTOR',tx,ty,2*trackR1,2*trackR1,'vectorPath=%s\nfills=20'%capsule_arc(cx,cy,trackR0,trackR1,0.1,0.9,tx,ty)))
    out.append('; The knob: body with a bevelled rim and a soft shadow, then a shallow dish.\n'+node(5,'ELLIPSE',cx-knobR,cy-knobR,2*knobR,2*knobR,'fills=22\nstrokes=23\nstrokeWeight=1\nstrokeAlign=INSIDE\nstrokeJoin=ROUND\nstrokeCap=NONE\neffects=40'))
    out.append(node(6,'ELLIPSE',cx-faceR,cy-faceR,2*faceR,2*faceR,'fills=24'))
    out.append('; The pointer and the marker at the end of the value, turned by AUTO_ROTATION\n; about the centre of this group\'s box.\n'+node(7,'GROUP',cx-knobR,cy-knobR,2*knobR,2*knobR,'rotation=$AUTO_ROTATION\nchildren=8,9'))
    px=cx-ptrW/2; py=cy+ptr0
    out.append(node(8,'VECTOR',px,py,ptrW,ptr1-ptr0,'vectorPath=%s\nfills=25'%rounded_rect(0,0,ptrW,ptr1-ptr0,ptrW/2)))
    rm=(trackR0+trackR1)/2
    out.append(node(9,'ELLIPSE',cx-dotR,cy+rm-dotR,2*dotR,2*dotR,'fills=26'))
    out.append('; --- Modulation layer\n')
    out.append(node(30,'GROUP',0,0,W,H,'visible=$AUTO_MOD_LAYER\nchildren=31,32'))
    mx=cx-modR1; my=cy-modR1
    out.append(node(31,'VECTOR',mx,my,2*modR1,2*modR1,'vectorPath=%s\nfills=27'%capsule_arc(cx,cy,modR0,modR1,0.1,0.9,mx,my)))
    out.append(node(32,'GROUP',cx-knobR,cy-knobR,2*knobR,2*knobR,'rotation=$AUTO_ROTATION\nchildren=33'))
    mm=(modR0+modR1)/2
    out.append(node(33,'ELLIPSE',cx-modDotR,cy+mm-modDotR,2*modDotR,2*modDotR,'fills=28'))
    out.append('; --- Paints and effects\n')
    ang='type=PAINT.GRADIENT_ANGULAR\nopacity=%s\ngradientTransform00=0\ngradientTransform01=1\ngradientTransform02=0\ngradientTransform10=-1\ngradientTransform11=0\ngradientTransform12=1\ngradientStops=$AUTO_GRADIENT\n'
    vg='type=PAINT.GRADIENT_LINEAR\nopacity=1\ngradientTransform00=0\ngradientTransform01=1\ngradientTransform02=0\ngradientTransform10=1\ngradientTransform11=0\ngradientTransform12=0\ngradientStops=%s\n'
    out.append('[20]\n'+ang%'1'+'\n')
    out.append('[21]\ntype=PAINT.SOLID\ncolor=0.035,0.037,0.043\nopacity=1\n\n')
    out.append('[22]\n'+vg%'0.306,0.322,0.353,1,0;0.2,0.208,0.231,1,1;'+'\n')
    out.append('[23]\n'+vg%'0.47,0.486,0.52,1,0;0.2,0.208,0.23,1,0.5;0.063,0.067,0.075,1,1;'+'\n')
    out.append('[24]\n'+vg%'0.192,0.2,0.22,1,0;0.263,0.275,0.302,1,1;'+'\n')
    out.append('[25]\ntype=PAINT.SOLID\ncolor=0.96,0.96,0.97\nopacity=1\n\n')
    out.append('[26]\ntype=PAINT.SOLID\ncolor=1,0.96,0.97\nopacity=0.95\n\n')
    out.append('[27]\n'+ang%'0.9'+'\n')
    out.append('[28]\ntype=PAINT.SOLID\ncolor=1,0.86,0.9\nopacity=0.9\n\n')
    out.append('[40]\ntype=EFFECT.DROP_SHADOW\ncolor=0,0,0,0.7\noffsetX=0\noffsetY=%d\nradius=%s\nshowShadowBehindNode=false\n\n'%(shadowY,f(shadowBlur)))
    out.append('[41]\ntype=EFFECT.INNER_SHADOW\ncolor=0,0,0,0.9\noffsetX=0\noffsetY=1\nradius=1.5\nshowShadowBehindNode=false\n')
    return ''.join(out)

open(sys.argv[1]+'/TessarySynthDialNormal.ini','w').write(dial('normal',56,54,28,26.6,17,13.5,21.6,24.4,20.9,25.1,25.7,26.9,5,13.5,2.2,1.6,1.3,2,4))
open(sys.argv[1]+'/TessarySynthDialSmall.ini','w').write(dial('small',40,40,20,19.6,12,9.5,15.5,17.5,14.9,18.1,18.6,19.5,3.5,9.5,1.8,1.2,1.0,1,3))

def slider():
    T=-100.0  # the top node's y: the handle's absolute y (AUTO_HANDLE_Y, -21 .. -92) lies 79 .. 8 below it
    W,H=29,94
    out=[]
    out.append('; The slider: %d x %d design units, drawn 0.9 units lower. AUTO_HANDLE_Y is the\n'
               '; handle\'s absolute top, from -21 (value 0) to -92 (value 1); the top node sits\n'
               '; at y -100, so the handle\'s centre runs from 85 to 14 units below the top. The\n'
               '; value fill takes AUTO_GRADIENT down that same span (0 at the top, 1 at the\n'
               '; bottom), so its colour starts exactly under the handle. The handle is made\n'
               '; of vector nodes that all sit at AUTO_HANDLE_Y, each drawing its part inside\n'
               '; its own box (nodes are placed absolutely, never relative to a parent).\n\n' % (W,H))
    out.append(node(1,'FRAME',0,T,W,H,'name=AutoSlider\nchildren=2,30'))
    out.append('; --- Main layer\n')
    out.append(node(2,'GROUP',0,T,W,H,'visible=$AUTO_MAIN_LAYER\nchildren=3,4,5,6,7,8'))
    gx,gw,gy,gh=11.5,6,T+6,82.5
    out.append('; The groove.\n'+node(3,'VECTOR',gx,gy,gw,gh,'vectorPath=%s\nfills=21\neffects=41'%rounded_rect(0,0,gw,gh,3)))
    fx,fw,fy,fh=13,3,T+14,71
    out.append('; The value fill: grey above the handle, the value\'s colours below it.\n'+node(4,'VECTOR',fx,fy,fw,fh,'vectorPath=%s\nfills=20'%rounded_rect(0,0,fw,fh,1.5)))
    hx,hw,hh=3,23,12
    y='$AUTO_HANDLE_Y'
    out.append('; The handle: body with its shadow, a lighter top edge, a centre line.\n'+node(5,'VECTOR',hx,y,hw,hh,'vectorPath=%s\nfills=22\neffects=40'%rounded_rect(0,0,hw,hh,3)))
    out.append(node(6,'VECTOR',hx,y,hw,hh,'vectorPath=%s\nfills=23'%rounded_rect(0.5,0.5,hw-1,hh-1,2.5)))
    out.append(node(7,'VECTOR',hx,y,hw,hh,'vectorPath=%s\nfills=24'%rounded_rect(1.5,1.5,hw-3,hh-3,1.8)))
    out.append(node(8,'VECTOR',hx,y,hw,hh,'vectorPath=%s\nfills=25'%rounded_rect(5,5.1,hw-10,1.8,0.9)))
    out.append('; --- Modulation layer: a thin fill beside the groove.\n')
    out.append(node(30,'GROUP',0,T,W,H,'visible=$AUTO_MOD_LAYER\nchildren=31'))
    out.append(node(31,'VECTOR',19.5,fy,1.6,fh,'vectorPath=%s\nfills=26'%rounded_rect(0,0,1.6,fh,0.8)))
    out.append('; --- Paints and effects\n')
    lin='type=PAINT.GRADIENT_LINEAR\nopacity=%s\ngradientTransform00=0\ngradientTransform01=1\ngradientTransform02=0\ngradientTransform10=1\ngradientTransform11=0\ngradientTransform12=0\ngradientStops=%s\n'
    out.append('[20]\n'+lin%('1','$AUTO_GRADIENT')+'\n')
    out.append('[21]\ntype=PAINT.SOLID\ncolor=0.035,0.037,0.043\nopacity=1\n\n')
    out.append('[22]\n'+lin%('1','0.09,0.094,0.106,1,0;0.05,0.052,0.06,1,1;')+'\n')
    out.append('[23]\n'+lin%('1','0.52,0.54,0.58,1,0;0.27,0.28,0.31,1,1;')+'\n')
    out.append('[24]\n'+lin%('1','0.37,0.385,0.42,1,0;0.235,0.245,0.27,1,1;')+'\n')
    out.append('[25]\ntype=PAINT.SOLID\ncolor=0.96,0.96,0.97\nopacity=1\n\n')
    out.append('[26]\n'+lin%('0.9','$AUTO_GRADIENT')+'\n')
    out.append('[40]\ntype=EFFECT.DROP_SHADOW\ncolor=0,0,0,0.7\noffsetX=0\noffsetY=1\nradius=3\nshowShadowBehindNode=false\n\n')
    out.append('[41]\ntype=EFFECT.INNER_SHADOW\ncolor=0,0,0,0.9\noffsetX=0\noffsetY=1\nradius=1.5\nshowShadowBehindNode=false\n')
    return ''.join(out)
open(sys.argv[1]+'/TessarySynthSlider.ini','w').write(slider())
