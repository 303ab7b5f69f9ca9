; Formation "attack": attacker and captain up at the half-way line, defenders wide.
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
mpos=(570, 510, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 2: defender
group=1
r=30
m=2
mpos=(220, 260, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 3: defender
group=1
r=30
m=2
mpos=(680, 260, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 4: captain
group=1
r=30
m=2
mpos=(330, 490, 0)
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
mpos=(330, 690, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 7: defender
group=2
r=30
m=2
mpos=(680, 940, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 8: defender
group=2
r=30
m=2
mpos=(220, 940, 0)
vel=(0, 0, 0)
cdist=1.5
fi=0
w=0
; piece 9: captain
group=2
r=30
m=2
mpos=(570, 710, 0)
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
