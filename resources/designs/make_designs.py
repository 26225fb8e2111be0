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
    # An annular sector with round ends from t0 to t1 (turns clockwise from
    # the bottom), relative to the node box origin (ox, oy). Written
    # counterclockwise on screen (outer arc from t1 back to t0), so the
    # inside of the ring lies left of the path and an OUTSIDE stroke falls
    # outside it.
    cx-=ox; cy-=oy
    rm=(r0+r1)/2; hw=(r1-r0)/2
    k=4/3*math.tan(math.pi/8)*hw
    def cap(t, direction):
        # half a turn around the centre line's end, from the outer edge to
        # the inner one, bulging towards direction (+1 increasing t)
        e=pt(cx,cy,rm,t)
        A=2*math.pi*t
        out=(-math.sin(A), math.cos(A))
        fwd=(-direction*math.cos(A), -direction*math.sin(A))
        s0=(e[0]+hw*out[0], e[1]+hw*out[1])
        m=(e[0]+hw*fwd[0], e[1]+hw*fwd[1])
        s1=(e[0]-hw*out[0], e[1]-hw*out[1])
        return ['C %s %s %s %s %s %s'%(f(s0[0]+k*fwd[0]),f(s0[1]+k*fwd[1]),f(m[0]+k*out[0]),f(m[1]+k*out[1]),f(m[0]),f(m[1])),
                'C %s %s %s %s %s %s'%(f(m[0]-k*out[0]),f(m[1]-k*out[1]),f(s1[0]+k*fwd[0]),f(s1[1]+k*fwd[1]),f(s1[0]),f(s1[1]))]
    p=arc(cx,cy,r1,t1,t0,True)
    p+=cap(t0,-1)
    p+=arc(cx,cy,r0,t0,t1,False)
    # the cap back to the outer edge at t1: from inner to outer
    e=pt(cx,cy,rm,t1); A=2*math.pi*t1
    out=(-math.sin(A), math.cos(A)); fwd=(-math.cos(A), -math.sin(A))
    s0=(e[0]-hw*out[0], e[1]-hw*out[1]); m=(e[0]+hw*fwd[0], e[1]+hw*fwd[1]); s1=(e[0]+hw*out[0], e[1]+hw*out[1])
    p.append('C %s %s %s %s %s %s'%(f(s0[0]+k*fwd[0]),f(s0[1]+k*fwd[1]),f(m[0]-k*out[0]),f(m[1]-k*out[1]),f(m[0]),f(m[1])))
    p.append('C %s %s %s %s %s %s'%(f(m[0]+k*out[0]),f(m[1]+k*out[1]),f(s1[0]+k*fwd[0]),f(s1[1]+k*fwd[1]),f(s1[0]),f(s1[1])))
    p.append('Z')
    return ' '.join(p)

def circle(cx,cy,r):
    # counterclockwise on screen, four quarter arcs
    k=4/3*math.tan(math.pi/8)*r
    return ' '.join(['M %s %s'%(f(cx+r),f(cy)),
        'C %s %s %s %s %s %s'%(f(cx+r),f(cy-k),f(cx+k),f(cy-r),f(cx),f(cy-r)),
        'C %s %s %s %s %s %s'%(f(cx-k),f(cy-r),f(cx-r),f(cy-k),f(cx-r),f(cy)),
        'C %s %s %s %s %s %s'%(f(cx-r),f(cy+k),f(cx-k),f(cy+r),f(cx),f(cy+r)),
        'C %s %s %s %s %s %s'%(f(cx+k),f(cy+r),f(cx+r),f(cy+k),f(cx+r),f(cy)),'Z'])

def rounded_rect(x,y,w,h,r):
    # clockwise on screen (fills do not mind; strokes here are centred)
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

HEADER='; Written by make_designs.py: change the geometry there and run it again.\n'

ANGULAR='type=PAINT.GRADIENT_ANGULAR\nopacity=%s\ngradientTransform00=0\ngradientTransform01=1\ngradientTransform02=0\ngradientTransform10=-1\ngradientTransform11=0\ngradientTransform12=1\ngradientStops=$AUTO_GRADIENT\n'
LINEAR='type=PAINT.GRADIENT_LINEAR\nopacity=%s\ngradientTransform00=0\ngradientTransform01=1\ngradientTransform02=0\ngradientTransform10=1\ngradientTransform11=0\ngradientTransform12=0\ngradientStops=%s\n'
RADIAL='type=PAINT.GRADIENT_RADIAL\nopacity=1\ngradientTransform00=1\ngradientTransform01=0\ngradientTransform02=0\ngradientTransform10=0\ngradientTransform11=1\ngradientTransform12=0\ngradientStops=%s\n'
SOLID='type=PAINT.SOLID\ncolor=%s\nopacity=%s\n'

def dial(name, W, H, cx, cy, knobR, faceR, trackR0, trackR1, modR0, modR1, ptr0, ptr1, ptrW, dotR, shadowY, shadowR):
    out=[HEADER]
    out.append('; The %s dial: %d x %d design units, its centre at (%s, %s) (the frame is\n'
               '; drawn 0.9 units lower, so the centre lands on the middle of the image).\n'
               '; The value track and the modulation ring take their colours from\n'
               '; AUTO_GRADIENT through an angular gradient that starts at the bottom and\n'
               '; runs clockwise, as AUTO_ROTATION turns the pointer; the track covers 0.1\n'
               '; to 0.9 of a turn. The main layer shows the knob and the value, the\n'
               '; modulation layer the range the modulation adds. Every node draws its paints directly\n'
               '; (no blurred effects): the shadow under the knob is a radial gradient.\n\n' % (name, W, H, f(cx), f(cy)))
    out.append(node(1,'FRAME',0,0,W,H,'name=AutoExportGroup\nchildren=30,2,3,4,5,6'))
    out.append('; --- Main layer\n')
    sr=knobR+shadowR
    # The shadow is a ring: inside it the knob covers everything anyway.
    out.append('; The knob\'s soft shadow: a ring of radial gradient around it.\n'+node(2,'VECTOR',cx-sr,cy+shadowY-sr,2*sr,2*sr,
        'visible=$AUTO_MAIN_LAYER\nvectorPath=%s %s\nfills=22'%(circle(sr,sr,sr),circle(sr,sr,knobR-1-shadowY))))
    tx=cx-trackR1; ty=cy-trackR1
    out.append('; The value track.\n'+node(3,'VECTOR',tx,ty,2*trackR1,2*trackR1,
        'visible=$AUTO_MAIN_LAYER\nvectorPath=%s\nfills=20'%capsule_arc(cx,cy,trackR0,trackR1,0.1,0.9,tx,ty)))
    out.append('; The knob: a bevelled ring lit from above around a shallow dish.\n'+node(4,'VECTOR',cx-knobR,cy-knobR,2*knobR,2*knobR,
        'visible=$AUTO_MAIN_LAYER\nvectorPath=%s %s\nfills=23'%(circle(knobR,knobR,knobR),circle(knobR,knobR,faceR))))
    out.append(node(5,'ELLIPSE',cx-faceR,cy-faceR,2*faceR,2*faceR,'visible=$AUTO_MAIN_LAYER\nfills=25'))
    rm=(trackR0+trackR1)/2
    bx=cx-trackR1; by=cy-trackR1
    pointer=rounded_rect(cx-bx-ptrW/2, cy-by+ptr0, ptrW, ptr1-ptr0, ptrW/2)+' '+circle(cx-bx, cy-by+rm, dotR)
    out.append('; The pointer and the marker at the end of the value, turned by AUTO_ROTATION\n'
               '; about the centre of the node\'s box, the dial\'s centre.\n'+node(6,'VECTOR',bx,by,2*trackR1,2*trackR1,
        'visible=$AUTO_MAIN_LAYER\nrotation=$AUTO_ROTATION\nvectorPath=%s\nfills=26'%pointer))
    out.append('; --- Modulation layer: a ring a little wider than the track on both sides,\n'
               '; drawn under it, so only its edges show: coloured edges along the range\n'
               '; between the value and the modulated value.\n')
    mx=cx-modR1; my=cy-modR1
    out.append(node(30,'VECTOR',mx,my,2*modR1,2*modR1,'visible=$AUTO_MOD_LAYER\nvectorPath=%s\nfills=27'%capsule_arc(cx,cy,modR0,modR1,0.1,0.9,mx,my)))
    out.append('; --- Paints\n')
    out.append('[20]\n'+ANGULAR%'1'+'\n')
    out.append('[22]\n'+RADIAL%'0,0,0,0.6,0;0,0,0,0.6,0.8;0,0,0,0,1;'+'\n')
    out.append('[23]\n'+LINEAR%('1','0.44,0.455,0.49,1,0;0.25,0.26,0.285,1,0.45;0.1,0.105,0.118,1,1;')+'\n')
    out.append('[25]\n'+LINEAR%('1','0.192,0.2,0.22,1,0;0.263,0.275,0.302,1,1;')+'\n')
    out.append('[26]\n'+SOLID%('0.96,0.96,0.97','1')+'\n')
    out.append('[27]\n'+ANGULAR%'0.75')
    return ''.join(out)

def slider():
    T=-100.0  # the top node's y: the handle's absolute y (AUTO_HANDLE_Y, -21 .. -92) lies 79 .. 8 below it
    W,H=29,94
    out=[HEADER]
    out.append('; The slider: %d x %d design units, drawn 0.9 units lower. AUTO_HANDLE_Y is the\n'
               '; handle\'s absolute top, from -21 (value 0) to -92 (value 1); the top node sits\n'
               '; at y -100, so the handle\'s centre runs from 85 to 14 units below the top. The\n'
               '; value fill takes AUTO_GRADIENT down that same span (0 at the top, 1 at the\n'
               '; bottom), so its colour starts exactly under the handle. The handle\'s nodes\n'
               '; all sit at AUTO_HANDLE_Y, each drawing its part inside its own box (nodes are\n'
               '; placed absolutely, never relative to a parent).\n\n' % (W,H))
    out.append(node(1,'FRAME',0,T,W,H,'name=AutoSlider\nchildren=2,3,4,5,6,30'))
    out.append('; --- Main layer\n')
    gx,gw,gy,gh=11.5,6,T+6,82.5
    out.append('; The groove.\n'+node(2,'VECTOR',gx,gy,gw,gh,'visible=$AUTO_MAIN_LAYER\nvectorPath=%s\nfills=21'%rounded_rect(0,0,gw,gh,3)))
    fx,fw,fy,fh=13,3,T+14,71
    out.append('; The value fill: grey above the handle, the value\'s colours below it.\n'+node(3,'VECTOR',fx,fy,fw,fh,'visible=$AUTO_MAIN_LAYER\nvectorPath=%s\nfills=20'%rounded_rect(0,0,fw,fh,1.5)))
    hx,hw,hh=3,23,12
    y='$AUTO_HANDLE_Y'
    out.append('; The handle: a soft shadow, the body with its rim, a centre line.\n'+node(4,'VECTOR',hx-2,y,hw+4,hh+4,'visible=$AUTO_MAIN_LAYER\nvectorPath=%s\nfills=22'%rounded_rect(0,1,hw+4,hh+3,4.5)))
    out.append(node(5,'VECTOR',hx,y,hw,hh,'visible=$AUTO_MAIN_LAYER\nvectorPath=%s\nfills=23\nstrokes=24\nstrokeWeight=1\nstrokeAlign=CENTER\nstrokeJoin=ROUND\nstrokeCap=NONE'%rounded_rect(0.5,0.5,hw-1,hh-1,2.5)))
    out.append(node(6,'VECTOR',hx,y,hw,hh,'visible=$AUTO_MAIN_LAYER\nvectorPath=%s\nfills=25'%rounded_rect(5,5.1,hw-10,1.8,0.9)))
    out.append('; --- Modulation layer: a thin fill beside the groove.\n')
    out.append(node(30,'VECTOR',19.5,fy,1.6,fh,'visible=$AUTO_MOD_LAYER\nvectorPath=%s\nfills=26'%rounded_rect(0,0,1.6,fh,0.8)))
    out.append('; --- Paints\n')
    out.append('[20]\n'+LINEAR%('1','$AUTO_GRADIENT')+'\n')
    out.append('[21]\n'+LINEAR%('1','0.02,0.021,0.025,1,0;0.06,0.063,0.07,1,1;')+'\n')
    out.append('[22]\n'+LINEAR%('1','0,0,0,0.1,0;0,0,0,0.55,0.5;0,0,0,0,1;')+'\n')
    out.append('[23]\n'+LINEAR%('1','0.4,0.415,0.45,1,0;0.235,0.245,0.27,1,1;')+'\n')
    out.append('[24]\n'+LINEAR%('1','0.55,0.57,0.61,1,0;0.06,0.063,0.07,1,1;')+'\n')
    out.append('[25]\n'+SOLID%('0.96,0.96,0.97','1')+'\n')
    out.append('[26]\n'+LINEAR%('0.8','$AUTO_GRADIENT'))
    return ''.join(out)

open(sys.argv[1]+'/TessarySynthDialNormal.ini','w').write(dial('normal',56,54,28,26.6,17,13.5,21.6,24.4,20.8,25.2,5,13.5,2.2,1.6,2,2.5))
open(sys.argv[1]+'/TessarySynthDialSmall.ini','w').write(dial('small',40,40,20,19.6,12,9.5,15.4,17.6,14.8,18.2,3.5,9.5,1.8,1.2,1,2))

open(sys.argv[1]+'/TessarySynthSlider.ini','w').write(slider())
