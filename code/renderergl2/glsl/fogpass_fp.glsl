// fogpass: the fog colour with the depth-scaled opacity.
uniform vec4 u_Color;

varying float var_Scale;

void main()
{
	gl_FragColor = vec4(u_Color.rgb, sqrt(clamp(var_Scale, 0.0, 1.0)));
}
