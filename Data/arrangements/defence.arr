; Formation "defence": a wall of three before the goalkeeper, the attacker alone in front.
; ZelvikFootball kick-off: pieces 0-4 defend y = 0, pieces 5-9 defend y = height,
; piece 10 is the ball on the centre spot.
count=11
; piece 0: goalkeeper
group=1
r=30
m=2
mpos=(450, 75, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 1: attacker
group=1
r=30
m=2
mpos=(450, 440, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 2: defender
group=1
r=30
m=2
mpos=(310, 190, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 3: defender
group=1
r=30
m=2
mpos=(590, 190, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 4: captain
group=1
r=30
m=2
mpos=(450, 300, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 5: goalkeeper
group=2
r=30
m=2
mpos=(450, 1125, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 6: attacker
group=2
r=30
m=2
mpos=(450, 760, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 7: defender
group=2
r=30
m=2
mpos=(590, 1010, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 8: defender
group=2
r=30
m=2
mpos=(310, 1010, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 9: captain
group=2
r=30
m=2
mpos=(450, 900, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 10: ball
group=0
r=20
m=1
mpos=(450, 600, 0)
vel=(0, 0, 0)
cdist=0
fi=0
w=0
